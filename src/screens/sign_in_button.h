#pragma once

#include "widgets/implicit_animation.h"
#include "widgets/tap_area.h"

#include <memory>

class Clock;
class Ticker;

// The white "Войти" button. Loading swaps the label for a turning busy ring and
// dims the fill to 75 % over 160 ms; a held press shrinks it to 97 % over 90 ms.
// Under the pointer the white takes a breath of lilac.
class SignInButton : public TapArea {
    Q_OBJECT
public:
    static constexpr int buttonHeight = 54;

    explicit SignInButton(Clock &clock, QWidget *parent = nullptr);
    ~SignInButton() override;

    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    void setPressed(bool pressed);
    QColor fillColor() const { return _fill.value(); }
    double scale() const { return _scale.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _loading = false;
    ImplicitAnimation<QColor> _fill;
    ImplicitAnimation<double> _scale;
    std::unique_ptr<Ticker> _spinner;
    qint64 _spinnerMs = 0;
};
