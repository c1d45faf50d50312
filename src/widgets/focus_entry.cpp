/*
 * Keeps the entry as a QPointer in a dynamic property of the page, so an entry destroyed since
 * then reads as null and the page takes the focus.
 */
#include "widgets/focus_entry.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace {
constexpr char entryProperty[] = "lumivaFocusEntry";
} // namespace

namespace focus_entry {

void set(QWidget &page, QWidget &entry)
{
    page.setProperty(entryProperty, QVariant::fromValue(QPointer<QWidget>(&entry)));
}

void enter(QWidget &page)
{
    const QPointer<QWidget> entry = page.property(entryProperty).value<QPointer<QWidget>>();
    (entry ? entry.data() : &page)->setFocus(Qt::OtherFocusReason);
}

} // namespace focus_entry
