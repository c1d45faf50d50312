#include "platform/autostart_task.h"

#include "platform/autostart.h"

#include <QXmlStreamWriter>

QString autostart_task::folderPath() { return QStringLiteral("\\Lumiva VPN"); }

QString autostart_task::nameFor(const QString &userSid) { return userSid; }

QString autostart_task::definition(const QString &userSid, const QString &executable)
{
    // The declaration names UTF-16, the encoding of the text RegisterTask receives.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n");
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartElement(QStringLiteral("Task"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.2"));
    writer.writeDefaultNamespace(QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task"));

    writer.writeStartElement(QStringLiteral("RegistrationInfo"));
    writer.writeTextElement(QStringLiteral("Author"), QStringLiteral("Lumiva VPN"));
    writer.writeTextElement(QStringLiteral("Description"),
                            QStringLiteral("Starts Lumiva VPN in the notification area at logon."));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Triggers"));
    writer.writeStartElement(QStringLiteral("LogonTrigger"));
    writer.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
    writer.writeTextElement(QStringLiteral("UserId"), userSid);
    writer.writeEndElement();
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Principals"));
    writer.writeStartElement(QStringLiteral("Principal"));
    writer.writeAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    writer.writeTextElement(QStringLiteral("UserId"), userSid);
    // The user's own desktop session, with the full (elevated) token.
    writer.writeTextElement(QStringLiteral("LogonType"), QStringLiteral("InteractiveToken"));
    writer.writeTextElement(QStringLiteral("RunLevel"), QStringLiteral("HighestAvailable"));
    writer.writeEndElement();
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Settings"));
    // The defaults would neither start the client on battery nor let it run on when the
    // plug is pulled.
    writer.writeTextElement(QStringLiteral("DisallowStartIfOnBatteries"), QStringLiteral("false"));
    writer.writeTextElement(QStringLiteral("StopIfGoingOnBatteries"), QStringLiteral("false"));
    // PT0S: no limit. The default, 72 hours, would end a client that stays up for days.
    writer.writeTextElement(QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT0S"));
    // 5: NORMAL_PRIORITY_CLASS. The default, 7, starts the client below normal priority.
    writer.writeTextElement(QStringLiteral("Priority"), QStringLiteral("5"));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Actions"));
    writer.writeAttribute(QStringLiteral("Context"), QStringLiteral("Author"));
    writer.writeStartElement(QStringLiteral("Exec"));
    writer.writeTextElement(QStringLiteral("Command"), executable);
    writer.writeTextElement(QStringLiteral("Arguments"), autostart::hiddenArgument);
    writer.writeEndElement();
    writer.writeEndElement();

    writer.writeEndElement();
    return xml;
}
