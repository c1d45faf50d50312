#pragma once

#include "widgets/glass_backdrop.h"

#include <QWidget>

class TapArea;

// "Подписка истекла…" at the bottom of the main screen, in faint error red over
// a blurred backdrop. Only its close mark reacts. For assistive technology it is
// an alert.
class ExpiredBanner : public QWidget {
    Q_OBJECT
public:
    ExpiredBanner(BackdropSource backdrop, QWidget *parent = nullptr);

    static QString message() { return QStringLiteral("Подписка истекла. Получите новый ключ в боте."); }
    TapArea &closeMark() const { return *_closeMark; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void closeTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect _textRect(int width) const;

    GlassBackdrop _glass;
    TapArea *_closeMark;
};
