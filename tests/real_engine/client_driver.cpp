// lumiva-client-driver: the client's window as the client runs it (the same root, the
// settings from the environment, the sign-in link it was started with), read and worked
// through its accessible interfaces, as a screen reader reads and works it, by commands on
// standard input, one a line; each answer is one line on standard output:
//   screen      {"shown":[{"role":R,"name":N,"description":D},…]}: every control on screen
//   press NAME  the default action of the control on screen named NAME: "pressed NAME", or
//               "no control NAME"
//   link LINK   a sign-in link, handed over as a later start of the client hands it
// It is the client but for what a second copy of it would change on the machine: it holds
// no single-instance lock and registers no link scheme.
#include "app/duvoze_dad_app.h"
#include "platform/data_protection.h"
#include "platform/link_receiver.h"
#include "platform/plugin_paths.h"
#include "services/access_key_store.h"
#include "support/clock.h"
#include "support/service_settings.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

class DriverLinks : public LinkReceiver {
public:
    explicit DriverLinks(std::optional<QString> start) : _start(std::move(start)) {}
    std::optional<QString> startLink() const override { return _start; }
    void hand(const QString &link) { receive(link); }

private:
    std::optional<QString> _start;
};

void walkShown(QAccessibleInterface *node, const std::function<void(QAccessibleInterface *)> &visit)
{
    if (!node || node->state().invisible)
        return;
    visit(node);
    for (int i = 0; i < node->childCount(); ++i)
        walkShown(node->child(i), visit);
}

void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject screen(QWidget &root)
{
    QJsonArray shown;
    walkShown(QAccessible::queryAccessibleInterface(&root), [&](QAccessibleInterface *node) {
        const QString name = node->text(QAccessible::Name);
        const QString description = node->text(QAccessible::Description);
        if (name.isEmpty() && description.isEmpty())
            return;
        shown.append(QJsonObject{{QStringLiteral("role"), int(node->role())},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("description"), description}});
    });
    return {{QStringLiteral("shown"), shown}};
}

QByteArray press(QWidget &root, const QString &name)
{
    QAccessibleInterface *found = nullptr;
    walkShown(QAccessible::queryAccessibleInterface(&root), [&](QAccessibleInterface *node) {
        if (!found && node->text(QAccessible::Name) == name && node->actionInterface())
            found = node;
    });
    if (!found)
        return "no control " + name.toUtf8();
    found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return "pressed " + name.toUtf8();
}

void follow(const QByteArray &command, QWidget &root, DriverLinks &links)
{
    const QString text = QString::fromUtf8(command).trimmed();
    if (text == QLatin1String("screen"))
        answer(QJsonDocument(screen(root)).toJson(QJsonDocument::Compact));
    else if (text.startsWith(QLatin1String("press ")))
        answer(press(root, text.mid(6)));
    else if (text.startsWith(QLatin1String("link "))) {
        links.hand(text.mid(5));
        answer("handed");
    } else if (!text.isEmpty())
        answer("unknown command " + command);
}

} // namespace

int main(int argc, char **argv)
{
    plugin_paths::confineToClient();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumiva"));
    QApplication::setApplicationName(QStringLiteral("lumiva-vpn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumiva VPN"));

    const QStringList arguments = QCoreApplication::arguments();
    DriverLinks links(arguments.size() > 1 ? std::optional<QString>(arguments.at(1)) : std::nullopt);
    SystemClock clock;
    QSettings preferences;
    DuvozeDadApp root(clock, std::make_unique<AccessKeyStore>(preferences, DataProtection::forCurrentUser()),
                      ServiceSettings::fromEnvironment(), &links);
    root.start(false);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // Nobody drives it any more: it ends as a closed window without a tray ends the
            // client, leaving the tunnel as it is.
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            follow(pending.left(end), root, links);
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
