#include "controllers/subscription_problem.h"

namespace {
// The subscription client's messages are diagnostics: an address and what it answered.
constexpr qsizetype maxDetailLength = 120;
} // namespace

QString SubscriptionProblem::text() const
{
    switch (kind) {
    case Kind::none: return {};
    case Kind::unreachable:
        return QStringLiteral("Сервер подписки не отвечает, список локаций не получен. "
                              "Проверьте интернет и подключитесь ещё раз.");
    case Kind::refused: {
        const QString why = detail.trimmed().left(maxDetailLength);
        return QStringLiteral("Сохранённый ключ не принят") +
               (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')') +
               QStringLiteral(". Введите новый ключ из Telegram-бота.");
    }
    }
    return {};
}
