#include "widgets/page_stack.h"

void PageStack::replaceCurrent(QWidget *page)
{
    QWidget *old = currentWidget();
    addWidget(page);
    setCurrentWidget(page);
    if (old) {
        removeWidget(old);
        old->deleteLater();
    }
}

void PageStack::replaceAll(QWidget *page)
{
    addWidget(page);
    setCurrentWidget(page);
    while (count() > 1) {
        QWidget *old = widget(0) == page ? widget(1) : widget(0);
        removeWidget(old);
        old->deleteLater();
    }
}
