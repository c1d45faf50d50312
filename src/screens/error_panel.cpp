#include "screens/error_panel.h"

#include "widgets/accessibility.h"
#include "widgets/display_text.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QTextLayout>

namespace {
constexpr int padding = 10;
const QColor fill = QColor::fromRgba(0x1AFF453A);
const QColor border = QColor::fromRgba(0x66FF453A);
const QColor textColour = QColor::fromRgba(0xF2FF453A);

// Lines of `text` wrapped to `width`, the last one that fits ending in "…" when cut.
QStringList wrapped(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}
} // namespace

ErrorPanel::ErrorPanel(QWidget *parent) : QWidget(parent)
{
    accessibility::setRole(*this, QAccessible::AlertMessage);
}

void ErrorPanel::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    setToolTip(text);
    setAccessibleName(cutForDisplay(text));
    updateGeometry();
    update();
}

int ErrorPanel::heightForWidth(int width) const
{
    const QFont font = typography::mono(12);
    const int lines = int(wrapped(_text, font, width - 2 * padding, 1000).size());
    return lines * QFontMetrics(font).lineSpacing() + 2 * padding;
}

void ErrorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QFont font = typography::mono(12);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const int maxLines = std::max(1, (height() - 2 * padding) / lineSpacing);
    const QStringList lines = wrapped(_text, font, width() - 2 * padding, maxLines);
    painter.setFont(font);
    painter.setPen(textColour);
    int y = (height() - int(lines.size()) * lineSpacing) / 2;
    for (const QString &line : lines) {
        painter.drawText(QRect(padding, y, width() - 2 * padding, lineSpacing), Qt::AlignCenter, line);
        y += lineSpacing;
    }
}
