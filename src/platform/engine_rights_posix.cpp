#include "platform/engine_rights.h"

#include <QFile>

#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The capability sets and the no-new-privileges flag of /proc/self/status.
engine_rights::ProcessRights readThisProcess()
{
    engine_rights::ProcessRights rights;
    rights.root = ::geteuid() == 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return rights;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "CapBnd")
            rights.bounding = value.toULongLong(nullptr, 16);
        else if (name == "CapAmb")
            rights.ambient = value.toULongLong(nullptr, 16);
        else if (name == "NoNewPrivs")
            rights.noNewPrivileges = value == "1";
    }
    return rights;
}

// The permitted set of the file's security.capability attribute (struct vfs_cap_data:
// a magic word, then the low and the high 32 bits, each as permitted and inheritable,
// little-endian); none when it carries none.
quint64 filePermitted(const QString &path)
{
    unsigned char data[24] = {};
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), "security.capability", data, sizeof data);
    if (size < 12)
        return 0;
    auto word = [&](int at) {
        return quint64(data[at]) | quint64(data[at + 1]) << 8 | quint64(data[at + 2]) << 16 |
               quint64(data[at + 3]) << 24;
    };
    const quint64 low = word(4);
    const quint64 high = size >= 20 ? word(12) : 0;
    return low | high << 32;
}

} // namespace

bool engine_rights::engineMayMakeTunnel(const QString &enginePath)
{
    ProcessRights rights = readThisProcess();
    rights.engineFilePermitted = filePermitted(enginePath);
    return engineMayMakeTunnel(rights);
}
