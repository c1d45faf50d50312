#pragma once

#include <QAccessibleWidget>
#include <QHash>

class ServerList;

// The list of locations for assistive technology: a list whose children are its
// rows, made only when asked for (a catalogue of thousands costs nothing until a
// reader walks it). The row that holds the keyboard's place is the focused child.
class ServerListAccessible : public QAccessibleWidget {
public:
    explicit ServerListAccessible(ServerList *list);
    ~ServerListAccessible() override;

    static QAccessibleInterface *create(const QString &className, QObject *object);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    ServerList *_list() const;
    void _dropStaleRows() const;

    mutable QHash<int, QAccessible::Id> _rows; // made so far, by row index
    mutable int _generation = -1;              // the list's generation they were made for
};
