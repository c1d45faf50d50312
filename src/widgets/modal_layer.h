#pragma once

#include "widgets/snapshot_painter.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class AnimationController;
class Clock;

// A modal layer over a host widget: a barrier that takes every tap (closing the
// layer when it lands outside the content) and the content above it. The layer
// comes in and goes out with its motion; while moving, a picture of the content
// is drawn in its place, afterwards the live content is shown.
//
// The keyboard stays inside while it is open: the content takes the focus when
// it has come in, Tab and Shift+Tab go round its controls only, Esc closes it,
// and the focus goes back to where it was when the layer opened.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    enum class Motion {
        // Opacity 0 to 1 on ease-out within the first 80 %; a slide up from 4 % of
        // the height below and a growth from 97 % on ease-in-out-cubic-emphasized.
        // Backwards: opacity on ease-in, slide and growth on ease-in-cubic.
        riseAndGrow,
        // Opacity (and the barrier) 0 to 1 on ease-out, both ways.
        fade,
    };
    struct Style {
        QColor barrier = Qt::transparent;
        std::chrono::milliseconds duration{200};
        Motion motion = Motion::fade;
        // Where the content sits in the layer; the whole layer when empty.
        std::function<QRect(const QSize &layer)> placement;
        // What assistive technology calls the layer, a dialog.
        QString name;
    };

    // Opens `content` over the whole of `host`; the layer owns the content and
    // deletes itself once closed.
    static ModalLayer *open(QWidget &host, QWidget *content, Clock &clock, Style style);

    // Plays the motion backwards, then goes away. Closing twice is harmless.
    void close();
    bool isClosing() const { return _closing; }
    QWidget *content() const { return _content; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    ModalLayer(QWidget &host, QWidget *content, Clock &clock, Style style);
    void _placeContent();
    void _onFrame();
    SnapshotLook _look() const;

    QWidget *_content;
    Style _style;
    std::unique_ptr<AnimationController> _motion;
    QPixmap _snapshot;
    QPointer<QWidget> _focusBefore;
    bool _closing = false;
};
