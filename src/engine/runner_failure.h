#pragma once

#include <QString>
#include <optional>

// How a runner call failed. Two kinds are told apart because the controller
// swallows them in some places and reports everything else.
struct RunnerFailure {
    enum class Kind {
        platformCall,          // a failed platform call: code and optional message
        missingImplementation, // a platform call with nothing behind it
        busy,                  // another session owns the machine's engine; `message` names it
        other,                 // anything else; `message` is its text form
    };

    Kind kind = Kind::other;
    QString code;
    std::optional<QString> message;

    static RunnerFailure platformCall(QString code, std::optional<QString> message = {})
    {
        return {Kind::platformCall, std::move(code), std::move(message)};
    }
    static RunnerFailure missingImplementation(std::optional<QString> message = {})
    {
        return {Kind::missingImplementation, {}, std::move(message)};
    }
    static RunnerFailure other(QString text) { return {Kind::other, {}, std::move(text)}; }
    static RunnerFailure busy(QString owner) { return {Kind::busy, {}, std::move(owner)}; }

    bool isSwallowedOnStop() const { return kind != Kind::other; }

    // "PlatformCallError CODE: MESSAGE", "MissingImplementationError: MESSAGE", or the text.
    QString text() const
    {
        switch (kind) {
        case Kind::platformCall:
            return QStringLiteral("PlatformCallError ") + code + QStringLiteral(": ") +
                   message.value_or(QString());
        case Kind::missingImplementation:
            return QStringLiteral("MissingImplementationError: ") + message.value_or(QString());
        case Kind::busy:
            return QStringLiteral("Lumiva VPN уже подключён в другом сеансе (") +
                   message.value_or(QString()) + QStringLiteral(")");
        case Kind::other: return message.value_or(QString());
        }
        return {};
    }
};

// A runner call's outcome: nothing on success.
using RunnerResult = std::optional<RunnerFailure>;
