#include "driven_client.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t person = 1001;

bool makeOwned(const QString &path, uid_t owner)
{
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), owner, owner) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace

DrivenClient::DrivenClient(const TestNetwork &network, const QString &layout, const Identity &identity,
                           const QMap<QString, QString> &settings, const QString &signInLink)
{
    const uid_t owner = identity.withoutRights ? person : ::getuid();
    for (const char *name : {"home", "config", "data", "runtime"}) {
        if (!makeOwned(_profile.filePath(QLatin1String(name)), owner))
            qFatal("cannot make the client's %s directory", name);
    }
    ::chmod(QFile::encodeName(_profile.path()).constData(), 0755);
    // Nothing of the test's own environment: the client gets what a user's session gives.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), _profile.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _profile.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), _profile.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _profile.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("LUMIVA_SERVICE_ADDRESS"),
                       identity.serviceSocket.isEmpty() ? QStringLiteral("off") : identity.serviceSocket);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        environment.insert(it.key(), it.value());
    _process.setProcessEnvironment(environment);
    const QString driver = layout + QStringLiteral("/lumiva-client-driver");
    if (identity.withoutRights) {
        network.start(_process, TestNetwork::Space::client, QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=%1").arg(person), QStringLiteral("--regid=%1").arg(person),
                       QStringLiteral("--groups=users"), QStringLiteral("--inh-caps=-all"),
                       QStringLiteral("--bounding-set=-all"), driver, signInLink});
    } else {
        network.start(_process, TestNetwork::Space::client, driver, {signInLink});
    }
}

DrivenClient::~DrivenClient()
{
    _process.closeWriteChannel();
    if (!_process.waitForFinished(3000))
        _process.kill();
    _process.waitForFinished();
}

QJsonArray DrivenClient::screen()
{
    return QJsonDocument::fromJson(_ask("screen")).object().value(QStringLiteral("shown")).toArray();
}

QString DrivenClient::headline()
{
    for (const QJsonValue &shown : screen()) {
        const QString name = shown[QLatin1String("name")].toString();
        // Over "Защищено" after a recovery, which is what a reader hears then.
        if (name == u"Соединение восстановлено")
            return QStringLiteral("Защищено");
        // A block and a recovery are named by their sentence and described by the headline.
        const QString description = shown[QLatin1String("description")].toString();
        for (const char16_t *headline : {u"Готов", u"Соединение", u"Защищено", u"Отключение", u"Нет связи",
                                         u"Восстановление", u"Заблокировано"})
            if (name == QStringView(headline) || description == QStringView(headline))
                return QString::fromUtf16(headline);
    }
    return {};
}

QString DrivenClient::alerts()
{
    QStringList texts;
    for (const QJsonValue &shown : screen())
        if (shown[QLatin1String("role")].toInt() == int(QAccessible::AlertMessage))
            texts << shown[QLatin1String("name")].toString();
    return texts.join(u'\n');
}

bool DrivenClient::showsHeadline(const QString &wanted, int timeoutMs)
{
    return QTest::qWaitFor([&] { return headline() == wanted; }, timeoutMs);
}

bool DrivenClient::press(const QString &name)
{
    return QTest::qWaitFor([&] { return _ask("press " + name.toUtf8()).startsWith("pressed"); }, 5000);
}

void DrivenClient::hand(const QString &link) { _ask("link " + link.toUtf8()); }

QString DrivenClient::errors() { return QString::fromUtf8(_process.readAllStandardError()); }

QByteArray DrivenClient::_ask(const QByteArray &command)
{
    _process.write(command + '\n');
    QByteArray line;
    std::ignore = QTest::qWaitFor(
        [&] {
            if (!_process.canReadLine())
                return _process.state() == QProcess::NotRunning;
            line = _process.readLine().trimmed();
            return true;
        },
        10000);
    return line;
}
