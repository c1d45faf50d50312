#pragma once

#include <QUrl>

// Opens an external link in the system's handler for it.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual bool open(const QUrl &url);
};
