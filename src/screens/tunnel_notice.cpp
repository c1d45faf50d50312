#include "screens/tunnel_notice.h"

#include "widgets/accessibility.h"
#include "widgets/display_text.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QPainter>

namespace {
constexpr int maxLines = 3;
constexpr int textFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
QFont noticeFont() { return typography::sans(12); }
} // namespace

TunnelNotice::TunnelNotice(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessibility::setRole(*this, QAccessible::StaticText);
}

void TunnelNotice::setText(const QString &text)
{
    const QString shown = cutForDisplay(text);
    if (shown == _text)
        return;
    _text = shown;
    setToolTip(shown);
    accessibility::setName(*this, shown);
    updateGeometry();
    update();
}

int TunnelNotice::heightForWidth(int width) const
{
    const QFontMetrics metrics(noticeFont());
    const int needed = metrics.boundingRect(QRect(0, 0, width, 100000), textFlags, _text).height();
    return std::min(needed, maxLines * metrics.lineSpacing());
}

void TunnelNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(noticeFont());
    painter.setPen(palette::dimmedText);
    painter.drawText(rect(), textFlags, _text);
}
