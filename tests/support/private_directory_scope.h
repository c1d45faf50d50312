#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// Gives this test process private directories of its own (the runtime directory, the
// temporary directory behind it, and the data directory) for as long as it lives, so
// tests running side by side never share the sing-box configuration, the instance
// socket or the engine record.
class PrivateDirectoryScope {
public:
    PrivateDirectoryScope()
        : _oldRuntime(qgetenv("XDG_RUNTIME_DIR")),
          _oldTmp(qgetenv("TMPDIR")),
          _oldData(qgetenv("XDG_DATA_HOME"))
    {
        QFile::setPermissions(_directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_directory.path()));
        qputenv("TMPDIR", QFile::encodeName(_directory.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_directory.path() + QStringLiteral("/data")));
    }
    ~PrivateDirectoryScope()
    {
        qputenv("XDG_RUNTIME_DIR", _oldRuntime);
        qputenv("TMPDIR", _oldTmp);
        qputenv("XDG_DATA_HOME", _oldData);
    }
    PrivateDirectoryScope(const PrivateDirectoryScope &) = delete;
    PrivateDirectoryScope &operator=(const PrivateDirectoryScope &) = delete;

    QString path() const { return _directory.path(); }

private:
    QTemporaryDir _directory;
    QByteArray _oldRuntime;
    QByteArray _oldTmp;
    QByteArray _oldData;
};
