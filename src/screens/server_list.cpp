/*
 * Shows the locations as painted rows without a widget for each, and turns pointer and keys into a
 * current row and a choice. setEntries fills the list; from then on a row is an index into
 * _entries, and rowRect, visibleRows and _rowAt convert between index, scroll position and point
 * by the fixed _pitch. paintEvent builds a ServerRow for each row to be drawn from the shared
 * selection, glides, pulse, hover and current row. A choice goes out through `chosen` and leaves
 * the selection as it is until setEntries brings the new one.
 */
#include "screens/server_list.h"

#include "support/curves.h"
#include "widgets/focus_mark.h"
#include "widgets/paint_helpers.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

using namespace std::chrono_literals;

ServerList::ServerList(Clock &clock, QWidget *parent) : QAbstractScrollArea(parent), _clock(clock)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    // See-through: the screen's backdrop shows between the rows.
    viewport()->setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is held, and the hover would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    setStyleSheet(QStringLiteral(
        "QAbstractScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,36); border-radius: 3px; min-height: "
        "32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    setAccessibleName(QStringLiteral("Локации"));
    focus_mark::watchInput();
}

ServerList::~ServerList() = default;

// Sameness is judged by the ids and their order: going from [a, b] to [b, a] starts afresh, while
// new latencies alone keep the current row and the running glides.
void ServerList::setEntries(const QList<ServerNode> &servers, const QString &selectedId)
{
    bool sameEntries = servers.size() == _entries.size();
    for (qsizetype i = 0; sameEntries && i < servers.size(); ++i)
        sameEntries = servers[i].id() == _entries[i].id();
    // Replaced in both cases, but after the comparison, which needs the old entries.
    _entries = servers;

    if (!sameEntries) {
        _indexById.clear();
        _indexById.reserve(_entries.size());
        // An id that occurs twice is found at its last row, since the later insert replaces the
        // earlier.
        for (qsizetype i = 0; i < _entries.size(); ++i)
            _indexById.insert(_entries[i].id(), int(i));
        // Glides, hover and press belong to the old rows. With _pressed back at -1, a refill
        // between press and release drops the tap instead of choosing a different entry.
        _glides.clear();
        _selectedId = selectedId;
        _current = std::max(0, int(_indexById.value(selectedId, 0)));
        _hovered = -1;
        _pressed = -1;
        // Raised before the reset event, so a row asked for in answer to it is already one of the
        // new generation.
        ++_generation;
        _updateScrollRange();
        viewport()->update();
        QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&reset);
        return;
    }
    if (selectedId != _selectedId) {
        const QString previous = _selectedId;
        _selectedId = selectedId;
        _glideSelection(previous, selectedId);
    }
    // New latencies and grades: the rows in view are drawn again, the others when they come into view.
    viewport()->update();
}

void ServerList::setPulse(double pulse)
{
    // The dots follow the breath in the steps every breathing drawing shares.
    const bool stepped = breathStep(pulse) != breathStep(_pulse);
    // Stored on each call, drawn or not, so the next call is compared with it and a step is
    // noticed however small the moves that cross it.
    _pulse = pulse;
    if (!stepped)
        return;
    const auto [first, last] = visibleRows();
    for (int i = first; i < last; ++i)
        viewport()->update(ServerRow::dotRect(rowRect(i)));
}

// isSelected switches at once while selectedLook glides, so the spoken state is ahead of the
// picture for a moment.
ServerRow ServerList::row(int index) const
{
    const ServerNode &node = _entries.at(index);
    return {
        .node = node,
        .isSelected = node.id() == _selectedId,
        .selectedLook = _selectedLook(index),
        .pulse = _pulse,
        .hovered = index == _hovered,
        .focusMark = index == _current && focus_mark::isShown(*this),
    };
}

QRect ServerList::rowRect(int index) const
{
    return {0, index * _pitch - verticalScrollBar()->value(),
            std::max(0, viewport()->width() - scrollBarRoom), ServerRow::rowHeight};
}

// Were rows 60 high, the pitch would be 70: scrolled by 140 in a viewport of 200, first is 140 /
// 70 = 2 and last is 340 / 70 + 1 = 5, so rows 2 to 4 are in view. An empty list gives {0, 0}.
std::pair<int, int> ServerList::visibleRows() const
{
    const int top = verticalScrollBar()->value();
    const int first = std::min(count(), top / _pitch);
    const int last = std::min(count(), (top + viewport()->height()) / _pitch + 1);
    return {first, std::max(first, last)};
}

// An index out of range is pulled in, so the keys pass `_current - page` unchecked; at either end
// that is the same row and nothing happens.
void ServerList::setCurrentIndex(int index)
{
    if (count() == 0)
        return;
    index = std::clamp(index, 0, count() - 1);
    if (index == _current)
        return;
    const int previous = _current;
    _current = index;
    // Scrolled before the repaints, because rowRect depends on the scroll position.
    _scrollTo(index);
    _updateRow(previous);
    _updateRow(index);
    _announceCurrent();
}

void ServerList::choose(int index)
{
    if (index < 0 || index >= count())
        return;
    emit chosen(_entries.at(index)); // a copy: the list may be refilled by the choice
}

// A glide goes before the selection; one that has ended still answers with its last value until
// _glideSelection removes it.
double ServerList::_selectedLook(int index) const
{
    const QString &id = _entries.at(index).id();
    for (const Glide &glide : _glides) {
        if (glide.id == id)
            return glide.look->value();
    }
    return id == _selectedId ? 1.0 : 0.0;
}

void ServerList::_glideSelection(const QString &from, const QString &to)
{
    // Glides that have ended are the rows' plain looks again.
    std::erase_if(_glides, [](const Glide &glide) { return !glide.look->isAnimating(); });
    // A new glide starts from the opposite look, 1.0 - target: 1.0 for the row losing the choice,
    // 0.0 for the one gaining it. If the choice goes from A to B and back within 300 ms, A's glide
    // is still there and gets a new target. An id without a row is passed over.
    auto glideTo = [this](const QString &id, double target) {
        if (!_indexById.contains(id))
            return;
        auto existing =
            std::find_if(_glides.begin(), _glides.end(), [&](const Glide &g) { return g.id == id; });
        if (existing == _glides.end()) {
            auto look = std::make_unique<ImplicitAnimation<double>>(
                _clock, 300ms, curves::easeInOutCubicEmphasized(), 1.0 - target,
                [this, id] { _updateRow(int(_indexById.value(id, -1))); });
            _glides.push_back({id, std::move(look)});
            existing = std::prev(_glides.end());
        }
        existing->look->setTarget(target);
    };
    glideTo(from, 0.0);
    glideTo(to, 1.0);
    if (hasFocus()) {
        QAccessibleEvent selection(this, QAccessible::Selection);
        // To Qt a child of -1 means the list itself, so nothing is sent when the chosen id has no
        // row.
        selection.setChild(int(_indexById.value(to, -1)));
        if (selection.child() >= 0)
            QAccessible::updateAccessibility(&selection);
    }
}

// Takes -1 for no row, so callers hand over an old _hovered or a failed lookup as it is.
void ServerList::_updateRow(int index)
{
    if (index >= 0 && index < count())
        viewport()->update(rowRect(index));
}

void ServerList::_updateScrollRange()
{
    // The last row has the padding below it in place of a gap: three rows take 3 * rowHeight + 2 *
    // 10 + 16.
    const int content = count() == 0 ? 0 : count() * _pitch - rowSpacing + bottomPadding;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, content - viewport()->height()));
}

// Moves just far enough to bring the row into view, and not at all if it is there already.
// Scrolling down to the last row takes its padding along and so reaches the end of the range.
void ServerList::_scrollTo(int index)
{
    QScrollBar *bar = verticalScrollBar();
    const int top = index * _pitch;
    const int bottom = top + ServerRow::rowHeight;
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height() + (index == count() - 1 ? bottomPadding : 0));
}

int ServerList::_rowAt(const QPoint &point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    // A negative y is turned away before the division, which rounds towards zero and would make -5
    // row 0.
    if (y < 0 || point.x() < 0 || point.x() >= rowRect(0).width())
        return -1;
    const int index = y / _pitch;
    // The remainder tells row from gap: with rows 60 high, y = 135 is row 1 with 65 left over,
    // which lies in the gap below it and hits nothing.
    if (index >= count() || y % _pitch >= ServerRow::rowHeight)
        return -1;
    return index;
}

void ServerList::_setHovered(int index)
{
    if (index == _hovered)
        return;
    const int previous = _hovered;
    _hovered = index;
    _updateRow(previous);
    _updateRow(index);
    if (index >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void ServerList::_announceCurrent()
{
    if (!hasFocus() || count() == 0)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(_current);
    QAccessible::updateAccessibility(&focus);
}

void ServerList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const auto [first, last] = visibleRows();
    for (int i = first; i < last; ++i) {
        const QRect box = rowRect(i);
        // Cut from the region and not from its bounding rectangle: when a breath marks several
        // dots, one rectangle round them all would reach past each dot and have whole rows
        // painted.
        const QRegion part = event->region().intersected(box);
        if (part.isEmpty())
            continue;
        // A breath of the dot repaints its square alone, and nothing else reaches into it.
        row(i).paint(painter, box, ServerRow::dotRect(box).contains(part.boundingRect()));
    }
}

bool ServerList::viewportEvent(QEvent *event)
{
    // No move comes once the pointer is outside, so the hover is cleared here.
    if (event->type() == QEvent::Leave)
        _setHovered(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

void ServerList::mousePressEvent(QMouseEvent *event)
{
    // Another button resets _pressed too, which calls off a left press under way.
    _pressed = event->button() == Qt::LeftButton ? _rowAt(event->position().toPoint()) : -1;
    if (_pressed < 0) {
        event->ignore();
        return;
    }
    // The keyboard goes on from the row the pointer took.
    const int previous = _current;
    // Set directly, since setCurrentIndex could scroll a half-hidden row from under the pointer
    // before the release.
    _current = _pressed;
    _updateRow(previous);
    _updateRow(_current);
}

void ServerList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _pressed < 0)
        return;
    // Cleared before choose(), whose signal may refill the list. The tap counts only when it ends
    // on the row it began on.
    const int pressed = std::exchange(_pressed, -1);
    if (_rowAt(event->position().toPoint()) == pressed)
        choose(pressed);
}

void ServerList::mouseMoveEvent(QMouseEvent *event) { _setHovered(_rowAt(event->position().toPoint())); }

void ServerList::keyPressEvent(QKeyEvent *event)
{
    // At least one, so the page keys still move in a viewport lower than a row.
    const int page = std::max(1, viewport()->height() / _pitch);
    switch (event->key()) {
    case Qt::Key_Up: setCurrentIndex(_current - 1); break;
    case Qt::Key_Down: setCurrentIndex(_current + 1); break;
    case Qt::Key_PageUp: setCurrentIndex(_current - page); break;
    case Qt::Key_PageDown: setCurrentIndex(_current + page); break;
    case Qt::Key_Home: setCurrentIndex(0); break;
    case Qt::Key_End: setCurrentIndex(count() - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key moves on through the rows but chooses once.
        if (!event->isAutoRepeat())
            choose(_current);
        break;
    default: event->ignore(); return; // Esc and the rest belong to the screen around the list
    }
}

void ServerList::focusInEvent(QFocusEvent *event)
{
    // Tab comes in at the first row, Shift+Tab at the last; otherwise the place is kept.
    if (count() > 0 && event->reason() == Qt::TabFocusReason)
        _current = 0;
    else if (count() > 0 && event->reason() == Qt::BacktabFocusReason)
        _current = count() - 1;
    // The wheel may have taken the current row out of view since the list last had the focus.
    _scrollTo(_current);
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
    // After the list's own focus event, which Qt sends once this handler is done.
    QMetaObject::invokeMethod(this, &ServerList::_announceCurrent, Qt::QueuedConnection);
}

void ServerList::focusOutEvent(QFocusEvent *event)
{
    _updateRow(_current);
    QAbstractScrollArea::focusOutEvent(event);
}

bool ServerList::focusNextPrevChild(bool next)
{
    // Tab walks the rows in order; past the last (or before the first) it leaves the list.
    if (hasFocus() && next && _current < count() - 1) {
        setCurrentIndex(_current + 1);
        // True tells Qt that the focus stays here.
        return true;
    }
    if (hasFocus() && !next && _current > 0) {
        setCurrentIndex(_current - 1);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ServerList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    _updateScrollRange();
}

void ServerList::scrollContentsBy(int, int)
{
    // Scrolling moves the rows under a resting pointer without a mouse move, so the hover is
    // worked out from the cursor's place.
    _setHovered(viewport()->underMouse() ? _rowAt(viewport()->mapFromGlobal(QCursor::pos())) : -1);
    viewport()->update();
}
