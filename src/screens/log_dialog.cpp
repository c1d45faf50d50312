/*
 * Shows a snapshot of the log in a read-only text view under a painted title and divider, with
 * copy and close buttons. The constructor fills the view once from _log and nothing refreshes it
 * later, so a newer log needs a new dialog. resizeEvent places the three children, and paintEvent
 * draws the header around them from the same constants, so the two must change together. Closing
 * is only requested through closeRequested; the owner does the actual closing.
 */
#include "screens/log_dialog.h"

#include "platform/clipboard.h"
#include "widgets/focus_entry.h"
#include "widgets/focus_mark.h"
#include "widgets/icons.h"
#include "widgets/palette.h"
#include "widgets/tap_area.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {
constexpr int padding = 18;
constexpr int headerHeight = 36;
constexpr int buttonSize = 34;
const QColor dialogFill = QColor::fromRgba(0xFF120A1A);
const QColor divider = QColor::fromRgba(0x1AFFFFFF);

class HeaderButton : public TapArea {
public:
    HeaderButton(Icon icon, const QString &name, QWidget *parent) : TapArea(parent), _icon(icon)
    {
        setFixedSize(buttonSize, buttonSize);
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves an 18 px icon in the 34 px button (34 - 2 * 8), so the tap area is
        // larger than the drawing.
        paintIcon(painter, _icon, QRectF(rect()).adjusted(8, 8, -8, -8),
                  isHovered() ? QColor(Qt::white) : palette::dimmedText);
        if (showsFocusMark())
            focus_mark::paintAround(painter, *this, 10);
    }

private:
    Icon _icon;
};
} // namespace

LogDialog::LogDialog(QString log, Clipboard &clipboard, QWidget *parent)
    : QWidget(parent),
      _log(std::move(log)),
      _copy(new HeaderButton(Icon::copy, tr("Копировать журнал"), this)),
      _close(new HeaderButton(Icon::close, tr("Закрыть"), this)),
      _text(new QPlainTextEdit(this))
{
    _copy->setToolTip(tr("Копировать"));
    _close->setToolTip(tr("Закрыть"));
    // Copies _log and not the view's text, so the placeholder of an empty log never reaches the
    // clipboard. The clipboard is held by reference and must outlive the dialog.
    QObject::connect(_copy, &TapArea::tapped, this, [this, &clipboard] { clipboard.setText(_log); });
    QObject::connect(_close, &TapArea::tapped, this, &LogDialog::closeRequested);

    // The keyboard starts in the log, where the arrows scroll it and Tab reaches the buttons.
    focus_entry::set(*this, *_text);
    _text->setAccessibleName(title());
    _text->setReadOnly(true);
    _text->setFrameShape(QFrame::NoFrame);
    _text->setFont(typography::mono(12));
    // Must follow setReadOnly, which replaces the interaction flags and would drop selection by
    // keyboard.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _text->setPlainText(_log.isEmpty() ? emptyPlaceholder() : _log);
    QPalette colours = _text->palette();
    colours.setColor(QPalette::Base, dialogFill);
    // The placeholder is dimmed so that it does not pass for log text.
    colours.setColor(QPalette::Text, _log.isEmpty() ? palette::dimmedText : QColor::fromRgba(0xD9FFFFFF));
    colours.setColor(QPalette::Highlight, QColor::fromRgba(0x73BF5AF2));
    colours.setColor(QPalette::HighlightedText, Qt::white);
    _text->setPalette(colours);
    _text->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,40); border-radius: 4px; min-height: "
        "32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

// For an empty log this is the placeholder, not an empty string.
QString LogDialog::shownText() const { return _text->toPlainText(); }

void LogDialog::resizeEvent(QResizeEvent *)
{
    // The 8 px push to the right cancels the icon's inset: in a 720 px dialog the button ends at
    // 710 and its icon at 702, which is the padding edge.
    _close->move(width() - padding - buttonSize + 8, padding + (headerHeight - buttonSize) / 2);
    // Derived from the close button's new position, so that one has to move first.
    _copy->move(_close->x() - buttonSize, _close->y());
    const int top = padding + headerHeight + 12;
    // The view reaches 4 px past the padding on the left, right and bottom to make up for the text
    // document's own margin, which lines the text up with the title.
    _text->setGeometry(padding - 4, top, width() - 2 * padding + 8, height() - top - padding + 4);
}

void LogDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dialogFill);
    painter.drawRoundedRect(QRectF(rect()), 20, 20);

    painter.setPen(Qt::white);
    painter.setFont(typography::sans(17, QFont::DemiBold));
    // The title's room ends 8 px before the copy button, so this relies on resizeEvent having
    // placed it.
    painter.drawText(QRect(padding, padding, _copy->x() - padding - 8, headerHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, title());
    painter.setPen(QPen(divider, 1.0));
    // Comes to 59.5: on the half pixel, an unscaled 1 px line fills one pixel row and does not
    // smear over two.
    const qreal y = padding + headerHeight + 5.5;
    painter.drawLine(QPointF(padding, y), QPointF(width() - padding, y));
}
