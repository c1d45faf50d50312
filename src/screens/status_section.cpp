#include "screens/status_section.h"

#include "support/curves.h"
#include "widgets/accessibility.h"
#include "widgets/cross_fade_text.h"
#include "widgets/display_text.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

using namespace std::chrono_literals;

namespace {
constexpr int gap = 4;
}

StatusSection::StatusSection(Clock &clock, QWidget *parent)
    : QWidget(parent),
      _headline(new CrossFadeText(clock, 420ms, 0.10, this)),
      _subLabel(new CrossFadeText(clock, 340ms, 0.08, this)),
      _headlineOpacity(clock, 600ms, curves::easeInOutCubicEmphasized(), 0.5,
                       [this] { _headline->setOpacity(_headlineOpacity.value()); })
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessibility::setRole(*this, QAccessible::StaticText);
    _headline->setTextFont(typography::sans(34, QFont::Light));
    _subLabel->setTextFont(typography::sans(14));
    _subLabel->setColor(palette::dimmedText);
    // Applies the starting value by hand, so the headline is already at half strength before any
    // animation runs.
    _headline->setOpacity(_headlineOpacity.value());
}

QString StatusSection::headlineFor(const MainScreenModel::Facts &facts)
{
    if (facts.stalled && facts.status == VpnStatus::connected)
        return QStringLiteral("Нет связи");
    switch (facts.status) {
    // Never "Готов" while nothing gets through: that would read as all being well.
    case VpnStatus::disconnected:
        return facts.blocked ? QStringLiteral("Заблокировано") : QStringLiteral("Готов");
    // A recovery is one state, whatever its attempts: never "Защищено" before the exit answers.
    case VpnStatus::connecting:
        return facts.recovering ? QStringLiteral("Восстановление") : QStringLiteral("Соединение");
    case VpnStatus::connected: return QStringLiteral("Защищено");
    case VpnStatus::disconnecting: return QStringLiteral("Отключение");
    }
    return {};
}

void StatusSection::sync(const MainScreenModel::Facts &facts, const QString &stateLine)
{
    const QString headline = headlineFor(facts);
    const QString subLabel = cutForDisplay(stateLine);
    const bool blocked = facts.blocked;
    _headline->setText(headline);
    // A block is no resting state: it stands out as a tunnel's states do.
    const double opacity = facts.status == VpnStatus::disconnected && !blocked ? 0.5 : 1.0;
    if (_synced) {
        _headlineOpacity.setTarget(opacity);
    } else {
        _headlineOpacity.jumpTo(opacity);
        _headline->setOpacity(opacity);
        _synced = true;
    }
    // The block's sentence is the one thing to read then: never cut, on a second line if need be.
    _subLabel->setWraps(blocked);
    _subLabel->setText(subLabel);

    const bool upAsItCame = facts.status == VpnStatus::connected && !facts.stalled;
    _restored = upAsItCame && (_restored || _wasRecovering);
    _wasRecovering = facts.recovering;
    // A change of the name is the event by which a screen reader hears the new state. An
    // alert is spoken by its name, so the block's is the whole sentence; so is a recovery's,
    // which stays the same through its attempts.
    accessibility::setRole(*this, blocked ? QAccessible::AlertMessage : QAccessible::StaticText);
    const bool sentence = blocked || facts.recovering;
    // Named by the sentence, it is described by the headline, so that nothing on screen is
    // left out.
    accessibility::setDescription(*this, sentence ? headline : subLabel);
    accessibility::setName(*this, sentence    ? subLabel
                                  : _restored ? QStringLiteral("Соединение восстановлено")
                                              : headline);
}

QSize StatusSection::sizeHint() const
{
    return {std::max(_headline->sizeHint().width(), _subLabel->sizeHint().width()),
            _headline->sizeHint().height() + gap + _subLabel->sizeHint().height()};
}

int StatusSection::heightForWidth(int width) const
{
    return _headline->sizeHint().height() + gap + _subLabel->heightForWidth(width);
}

void StatusSection::resizeEvent(QResizeEvent *)
{
    const int headlineHeight = _headline->sizeHint().height();
    _headline->setGeometry(0, 0, width(), headlineHeight);
    _subLabel->setGeometry(0, headlineHeight + gap, width(), _subLabel->heightForWidth(width()));
}
