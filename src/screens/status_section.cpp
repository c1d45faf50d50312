/*
 * Shows the connection state as a large headline over a smaller line, and offers both to assistive
 * technology as one static text. sync() is the way in: it derives the headline from status and
 * stall, hands both texts to the cross-fading labels and moves the headline's opacity. The labels
 * are placed by resizeEvent(), with the same heights and gap that sizeHint() adds up.
 */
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

QString StatusSection::headlineFor(VpnStatus status, bool stalled)
{
    // A stall matters only while connected; with any other status the usual headline stays, so a
    // stalled connecting still reads "Соединение".
    if (stalled && status == VpnStatus::connected)
        return QStringLiteral("Нет связи");
    switch (status) {
    case VpnStatus::disconnected: return QStringLiteral("Готов");
    case VpnStatus::connecting: return QStringLiteral("Соединение");
    case VpnStatus::connected: return QStringLiteral("Защищено");
    case VpnStatus::disconnecting: return QStringLiteral("Отключение");
    }
    return {};
}

void StatusSection::sync(VpnStatus status, bool stalled, const QString &stateLine)
{
    const QString headline = headlineFor(status, stalled);
    const QString subLabel = cutForDisplay(stateLine);
    _headline->setText(headline);
    const double opacity = status == VpnStatus::disconnected ? 0.5 : 1.0;
    // The first call sets the opacity at once, so the section does not open with a fade; later
    // calls glide over 600 ms.
    if (_synced) {
        _headlineOpacity.setTarget(opacity);
    } else {
        _headlineOpacity.jumpTo(opacity);
        _headline->setOpacity(opacity);
        _synced = true;
    }
    _subLabel->setText(subLabel);
    // A change of the name is the event by which a screen reader hears the new state.
    accessibility::setDescription(*this, subLabel);
    // Comes after the description, so that a reader reacting to the new name finds the matching
    // state line in place.
    accessibility::setName(*this, headline);
}

QSize StatusSection::sizeHint() const
{
    return {std::max(_headline->sizeHint().width(), _subLabel->sizeHint().width()),
            _headline->sizeHint().height() + gap + _subLabel->sizeHint().height()};
}

void StatusSection::resizeEvent(QResizeEvent *)
{
    // With line heights of 40 and 17 the headline takes 0 to 40 and the lower line starts at 44,
    // 61 in all, as in sizeHint().
    const int headlineHeight = _headline->sizeHint().height();
    _headline->setGeometry(0, 0, width(), headlineHeight);
    _subLabel->setGeometry(0, headlineHeight + gap, width(), _subLabel->sizeHint().height());
}
