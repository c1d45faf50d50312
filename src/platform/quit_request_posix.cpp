#include "platform/quit_request.h"

// No installer asks a Linux client to quit: the package manager leaves running programs be.
struct QuitRequest::Native {};

QuitRequest::QuitRequest(QObject *parent) : QObject(parent) {}

QuitRequest::~QuitRequest() = default;

QString QuitRequest::eventName(quint32 pid) { return QStringLiteral("Lumiva VPN quit %1").arg(pid); }
