#pragma once

#include "widgets/glass_backdrop.h"
#include "widgets/implicit_animation.h"

#include <QColor>
#include <QWidget>

class Clock;
class QLineEdit;

// The access-key entry: a single plain-text line in the glass look whose fill
// and border glide between the normal and the error colours over 220 ms.
class AccessKeyField : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 56;

    AccessKeyField(Clock &clock, BackdropSource backdrop, QWidget *parent = nullptr);

    QString text() const;
    QLineEdit &editor() const { return *_editor; }
    void setErrorLook(bool error);
    QColor fillColor() const { return _fill.value(); }
    QColor borderColor() const { return _border.value(); }

signals:
    void textEdited();
    void submitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLineEdit *_editor;
    GlassBackdrop _glass;
    ImplicitAnimation<QColor> _fill;
    ImplicitAnimation<QColor> _border;
};
