#pragma once

#include <QStackedWidget>

// The window's page stack (the navigator). Pages are replaced, never pushed:
// the newcomer takes the current page's place and the old page is deleted.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    using QStackedWidget::QStackedWidget;

    // Replaces the current page with `page`.
    void replaceCurrent(QWidget *page);
    // Removes every page and shows `page` alone.
    void replaceAll(QWidget *page);
};
