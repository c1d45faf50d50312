#include "platform/link_receiver.h"

void LinkReceiver::startListening()
{
    _listening = true;
    const QStringList early = std::exchange(_early, {});
    for (const QString &link : early)
        emit linkReceived(link);
}

void LinkReceiver::stopListening() { _listening = false; }

void LinkReceiver::receive(const QString &link)
{
    if (_listening) {
        emit linkReceived(link);
        return;
    }
    if (_early.size() == maxEarlyLinks)
        _early.removeFirst(); // the newest links are the ones the user still waits for
    _early.append(link);
}
