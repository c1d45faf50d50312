#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// Where sign-in links reach the client: the link it was started with, and the
// links handed to it later while it runs.
class LinkReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The link the client was started with, if any.
    virtual std::optional<QString> startLink() const = 0;

    // From now on every later link goes out as linkReceived; links that came in
    // before anyone listened go out first, so none is lost.
    void startListening();
    void stopListening();

    // The client is ending: later starts are no longer taken in (a link they brought
    // would be lost with it); they wait for it to end and carry on as the client.
    virtual void refuseLaterStarts() {}

signals:
    void linkReceived(const QString &link);
    // Another start of the client asked for the running window to come forward.
    void activationRequested();

protected:
    void receive(const QString &link);

private:
    static constexpr int maxEarlyLinks = 8;
    bool _listening = false;
    QStringList _early;
};
