#pragma once

#include "widgets/glass_backdrop.h"
#include "widgets/tap_area.h"

// A capsule in the glass look holding one short line of text; a tap runs its action.
// The text is also its name for assistive technology; its hint shows under the pointer
// and describes it. Under the pointer the glass and the text brighten.
class GlassTextButton : public TapArea {
    Q_OBJECT
public:
    static constexpr int buttonHeight = 36;

    GlassTextButton(const QString &text, const QString &hint, BackdropSource backdrop,
                    QWidget *parent = nullptr);

    const QString &text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    GlassBackdrop _glass;
};
