#pragma once

#include <QObject>
#include <QString>
#include <memory>

// How the installer and the uninstaller end a running client through the client's own
// quit, which stops the tunnel first, rather than killing it and leaving sing-box up.
// On Windows each client makes a named event for its own process id (eventName) that
// only its own account, the Administrators and SYSTEM may signal, and `requested`
// follows it. Elsewhere nothing asks, and it never fires.
class QuitRequest : public QObject {
    Q_OBJECT
public:
    explicit QuitRequest(QObject *parent = nullptr);
    ~QuitRequest() override;

    // The event of the client whose process id is `pid`: in the Global namespace, so that
    // an installer run in another session (another account signed in) reaches it too.
    static QString eventName(quint32 pid);

signals:
    // At most once.
    void requested();

private:
    struct Native;
    std::unique_ptr<Native> _native;
};
