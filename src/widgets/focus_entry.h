#pragma once

class QWidget;

// Where the keyboard starts on a page or in a layer's content. The page names one
// of its controls (the orb, the key field, the list); whoever shows the page gives
// it the focus through `enter`. The page itself never takes part in the Tab order,
// and a screen reader hears the control arrive, not an unnamed page.
namespace focus_entry {

void set(QWidget &page, QWidget &entry);
// Gives the focus to the page's entry, or to the page when it names none.
void enter(QWidget &page);

} // namespace focus_entry
