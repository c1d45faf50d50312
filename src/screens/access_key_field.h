#pragma once

#include "widgets/glass_backdrop.h"
#include "widgets/implicit_animation.h"

#include <QColor>
#include <QWidget>

class Clock;
class QLineEdit;

// The access-key entry: a single plain-text line in the glass look whose fill
// and border glide between the normal and the error colours over 220 ms. It
// hands the focus to its editor and draws the editor's focus mark; assistive
// technology hears the editor as "Ключ доступа" described by the caption.
class AccessKeyField : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 56;

    AccessKeyField(Clock &clock, BackdropSource backdrop, QWidget *parent = nullptr);

    QString text() const;
    QLineEdit &editor() const { return *_editor; }
    void setErrorLook(bool error);
    // The caption under the field, which describes it.
    void setCaption(const QString &caption);
    QColor fillColor() const { return _fill.value(); }
    QColor borderColor() const { return _border.value(); }

signals:
    void textEdited();
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLineEdit *_editor;
    GlassBackdrop _glass;
    ImplicitAnimation<QColor> _fill;
    ImplicitAnimation<QColor> _border;
};
