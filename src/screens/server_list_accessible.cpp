/*
 * Presents the painted rows of a ServerList to assistive technology as the items of a list.
 * create() makes the list's interface; child() makes a row's interface when it is first asked for,
 * registers it with Qt and keeps its id in _rows, and childAt and focusChild go through it too. A
 * row holds its index and the generation it was made in, and reads its name, place and state from
 * the list on each call. Once the list starts afresh, old rows are invalid at once and are deleted
 * when child() next looks one up.
 */
#include "screens/server_list_accessible.h"

#include "screens/server_list.h"

#include <QPointer>
#include <QWindow>

namespace {

// One row: a list item named by what it shows, selected when it is the chosen
// entry; its press chooses it, as a tap does.
class ServerRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ServerRowAccessible(ServerList *list, int index, int generation)
        : _list(list),
          _index(index),
          _generation(generation)
    {
    }

    int index() const { return _index; }
    const ServerList *list() const { return _list; }

    bool isValid() const override
    {
        // The QPointer turns null when the list is destroyed, so a row that outlives it is merely
        // invalid. The generation catches a refill that leaves the index in range: old row 3 must
        // not speak for new row 3.
        return _list && _list->generation() == _generation && _index < _list->count();
    }
    // With no QObject behind it, a row can't be found by object, so child() registers it and keeps
    // the id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _list ? _list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_list); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name || !isValid())
            return {};
        return _list->row(_index).spokenText();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // rowRect already has the scrolling taken off, so the viewport's mapping alone gives the
        // place on the screen.
        const QRect row = _list->rowRect(_index);
        return {_list->viewport()->mapToGlobal(row.topLeft()), row.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = _list->row(_index).isSelected;
        state.focused = _list->hasFocus() && _list->currentIndex() == _index;
        const auto [first, last] = _list->visibleRows();
        // `last` is one past the end: for the pair 2 and 5, rows 2 to 4 are in view and row 5 is
        // offscreen.
        state.offscreen = _index < first || _index >= last;
        state.invisible = state.offscreen || !_list->isVisible();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks the action base inside the object; a plain `this` as void * would not
        // point at it.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &action) override
    {
        if (!isValid())
            return;
        if (action == pressAction()) {
            _list->choose(_index);
        } else if (action == setFocusAction()) {
            // The focus comes first, since setCurrentIndex announces a row only while the list has
            // it. OtherFocusReason keeps the current row on the way in, where the Tab reasons
            // would move it to the first or last.
            _list->setFocus(Qt::OtherFocusReason);
            _list->setCurrentIndex(_index);
        }
    }

private:
    QPointer<ServerList> _list;
    int _index;
    int _generation;
};

} // namespace

ServerListAccessible::ServerListAccessible(ServerList *list) : QAccessibleWidget(list, QAccessible::List) {}

ServerListAccessible::~ServerListAccessible()
{
    // Qt's registry holds the rows by id, so they are released through it and not with delete.
    for (QAccessible::Id id : std::as_const(_rows))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *ServerListAccessible::create(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<ServerList *>(object))
        return new ServerListAccessible(list);
    return nullptr;
}

ServerList *ServerListAccessible::_list() const { return static_cast<ServerList *>(widget()); }

// Has to run before a lookup in _rows, whose keys are plain indices and would give an old row for
// the same number. Pointers to the old rows end here.
void ServerListAccessible::_dropStaleRows() const
{
    if (_generation == _list()->generation())
        return;
    for (QAccessible::Id id : std::as_const(_rows))
        QAccessible::deleteAccessibleInterface(id);
    _rows.clear();
    _generation = _list()->generation();
}

int ServerListAccessible::childCount() const { return _list()->count(); }

QAccessibleInterface *ServerListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    _dropStaleRows();
    if (const auto found = _rows.constFind(index); found != _rows.constEnd())
        return QAccessible::accessibleInterface(*found);
    // Made after _generation was brought up to date, so the row starts out valid. Of 10,000
    // entries, only those asked for get an object.
    auto *row = new ServerRowAccessible(_list(), index, _generation);
    _rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int ServerListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const ServerRowAccessible *>(child);
    // Another widget's child, a row of another list and a row from before a refill all give -1.
    if (!row || row->list() != _list() || !row->isValid())
        return -1;
    return row->index();
}

QAccessibleInterface *ServerListAccessible::childAt(int x, int y) const
{
    ServerList *list = _list();
    // The point comes in screen coordinates. One in the gap between two rows, or beside them in
    // the scroll bar's room, matches no row.
    const QPoint local = list->viewport()->mapFromGlobal(QPoint(x, y));
    const auto [first, last] = list->visibleRows();
    for (int i = first; i < last; ++i) {
        if (list->rowRect(i).contains(local))
            return child(i);
    }
    return nullptr;
}

QAccessibleInterface *ServerListAccessible::focusChild() const
{
    ServerList *list = _list();
    // An empty list can hold the focus too, so the count is asked as well.
    if (!list->hasFocus() || list->count() == 0)
        return nullptr;
    return child(list->currentIndex());
}
