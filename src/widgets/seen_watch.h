#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// Whether a widget can be seen: shown, and its window not minimised (Qt minimises and
// restores a window without hiding its widgets). `onChange` runs whenever that may have
// changed, so that what runs only for the eye (a ticking line) starts and stops with it.
class SeenWatch : public QObject {
    Q_OBJECT
public:
    SeenWatch(QWidget &widget, std::function<void()> onChange);

    bool seen() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &_widget;
    std::function<void()> _onChange;
    QPointer<QWidget> _window;
};
