#pragma once

#include <QByteArray>
#include <QStringList>
#include <vector>

// The command line as QApplication is given it. A start that carries a sign-in link
// came from the link's handler, and everything on that command line came from
// whoever wrote the link: a quote inside it splits it into more arguments, and
// "-platform" or "-plugin" among them would load what the link names. Such a start
// gives Qt the program alone. Without a link the arguments go to Qt as they are
// (a developer's "-platform offscreen").
class QtArguments {
public:
    explicit QtArguments(const QStringList &arguments);

    // What QApplication's constructor takes: both live as long as this object.
    int &argc() { return _count; }
    char **argv() { return _pointers.data(); }

    // The arguments Qt gets, the program first.
    static QStringList keptFrom(const QStringList &arguments);

private:
    std::vector<QByteArray> _bytes;
    std::vector<char *> _pointers;
    int _count = 0;
};
