#include "widgets/modal_layer.h"

#include "support/animation_controller.h"
#include "support/curves.h"
#include "widgets/accessibility.h"
#include "widgets/focus_entry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

ModalLayer *ModalLayer::open(QWidget &host, QWidget *content, Clock &clock, Style style)
{
    return new ModalLayer(host, content, clock, std::move(style));
}

ModalLayer::ModalLayer(QWidget &host, QWidget *content, Clock &clock, Style style)
    : QWidget(&host),
      _content(content),
      _style(std::move(style)),
      _motion(std::make_unique<AnimationController>(clock, _style.duration)),
      _focusBefore(host.window()->focusWidget())
{
    setFocusPolicy(Qt::StrongFocus);
    accessibility::setRole(*this, QAccessible::Dialog);
    setAccessibleName(_style.name);
    _content->setParent(this);
    _content->hide();
    host.installEventFilter(this);
    setGeometry(host.rect());
    _placeContent();
    QObject::connect(_motion.get(), &AnimationController::valueChanged, this, &ModalLayer::_onFrame);

    _snapshot = _content->grab();
    raise();
    show();
    setFocus();
    _motion->forward(0.0);
}

void ModalLayer::_placeContent()
{
    _content->setGeometry(_style.placement ? _style.placement(size()) : rect());
}

void ModalLayer::close()
{
    if (_closing)
        return;
    _closing = true;
    if (_content->isVisible()) {
        _snapshot = _content->grab();
        _content->hide();
    }
    _motion->reverse();
    update();
}

SnapshotLook ModalLayer::_look() const
{
    const double t = _motion->value();
    if (_style.motion == Motion::fade)
        return {curves::easeOut().valueForProgress(t), 1.0, 0.0};
    const double opacity = _closing ? curves::easeIn().valueForProgress(t)
                                    : curves::easeOut().valueForProgress(std::min(1.0, t / 0.8));
    const double k = _closing ? curves::easeInCubic().valueForProgress(t)
                              : curves::easeInOutCubicEmphasized().valueForProgress(t);
    return {opacity, 0.97 + 0.03 * k, 0.04 * _content->height() * (1.0 - k)};
}

void ModalLayer::_onFrame()
{
    const double t = _motion->value();
    if (_closing && t <= 0.0) {
        hide();
        if (_focusBefore)
            _focusBefore->setFocus(Qt::OtherFocusReason);
        emit closed();
        deleteLater();
        return;
    }
    if (!_closing && t >= 1.0) {
        _snapshot = {};
        _content->show();
        focus_entry::enter(*_content);
    }
    update();
}

void ModalLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double barrierOpacity = _style.motion == Motion::fade ? _look().opacity : 1.0;
    if (_style.barrier.alpha() > 0) {
        QColor barrier = _style.barrier;
        barrier.setAlphaF(float(barrier.alphaF() * barrierOpacity));
        painter.fillRect(rect(), barrier);
    }
    if (!_snapshot.isNull())
        paintSnapshot(painter, _content->geometry(), _snapshot, _look());
}

void ModalLayer::mousePressEvent(QMouseEvent *event)
{
    if (!_content->geometry().contains(event->position().toPoint()))
        close();
}

void ModalLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalLayer::focusNextPrevChild(bool next)
{
    // The next control of the content in the window's Tab order, going round.
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget *candidate = start;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (_content->isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate != start);
    return true;
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _placeContent();
        if (!_snapshot.isNull() && !_closing)
            _snapshot = _content->grab();
    }
    return QWidget::eventFilter(watched, event);
}
