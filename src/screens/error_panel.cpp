#include "screens/error_panel.h"

#include "widgets/accessibility.h"
#include "widgets/display_text.h"
#include "widgets/focus_mark.h"
#include "widgets/palette.h"
#include "widgets/tap_area.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QTextLayout>

namespace {
constexpr int padding = 10;
constexpr int gap = 6;
constexpr int linkHeight = 24;
constexpr int linkGap = 18;
const QColor fill = QColor::fromRgba(0x1AFF453A);
const QColor border = QColor::fromRgba(0x66FF453A);
const QColor textColour = QColor::fromRgba(0xF2FF6B61);
const QColor detailColour = QColor::fromRgba(0xA6FFFFFF);

QFont sentenceFont() { return typography::sans(13); }
QFont linkFont() { return typography::sans(13, QFont::DemiBold); }
// The account is the developer's, as the log shows it.
QFont detailFont() { return typography::mono(11); }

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

// A word in the panel that does something: the action, "Подробнее".
class PanelLink : public TapArea {
public:
    explicit PanelLink(QWidget *parent) : TapArea(parent) {}

    void setText(const QString &text)
    {
        _text = text;
        setAccessibleName(text);
        resize(QFontMetrics(linkFont()).horizontalAdvance(text) + 8, linkHeight);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(linkFont());
        painter.setPen(isHovered() ? QColor(Qt::white) : QColor::fromRgba(0xD9FFFFFF));
        painter.drawText(rect(), Qt::AlignCenter, _text);
        if (showsFocusMark())
            focus_mark::paintAround(painter, *this, 6);
    }

private:
    QString _text;
};
} // namespace

ErrorPanel::ErrorPanel(QWidget *parent)
    : QWidget(parent),
      _action(new PanelLink(this)),
      _more(new PanelLink(this))
{
    accessibility::setRole(*this, QAccessible::AlertMessage);
    _more->setToolTip(tr("Что сообщил sing-box или служба, для поддержки"));
    static_cast<PanelLink *>(_action)->setText(FailureWording::label(_wanted));
    QObject::connect(_action, &TapArea::tapped, this, [this] { emit actionTapped(_wanted); });
    QObject::connect(_more, &TapArea::tapped, this, [this] { _setDetailShown(!_detailShown); });
    _setDetailShown(false);
}

void ErrorPanel::setError(const ConnectionError &error)
{
    const FailureWording wording = FailureWording::of(error);
    _show(wording.sentence(), error.text().trimmed(), wording.action);
}

void ErrorPanel::setProblem(const SubscriptionProblem &problem)
{
    _show(problem.text(), problem.detail.trimmed(), FailureWording::Action::reconnect);
}

void ErrorPanel::_show(const QString &sentence, const QString &detail, FailureWording::Action action)
{
    // The account adds nothing where the developer's words are the user's.
    const QString account = detail == sentence ? QString() : detail;
    if (sentence == _sentence && account == _detail && action == _wanted)
        return;
    _sentence = sentence;
    _detail = account;
    _wanted = action;
    static_cast<PanelLink *>(_action)->setText(FailureWording::label(_wanted));
    _more->setVisible(!_detail.isEmpty());
    setToolTip(_sentence);
    setAccessibleName(_sentence);
    _setDetailShown(false);
    updateGeometry();
    update();
}

void ErrorPanel::_setDetailShown(bool shown)
{
    const bool changed = shown != _detailShown;
    _detailShown = shown;
    static_cast<PanelLink *>(_more)->setText(shown ? tr("Скрыть") : tr("Подробнее"));
    _placeLinks();
    update();
    if (changed)
        emit detailShownChanged();
}

int ErrorPanel::heightForWidth(int width) const
{
    const int inner = width - 2 * padding;
    int height = 2 * padding + int(wrapped(_sentence, sentenceFont(), inner, 1000).size()) *
                                   QFontMetrics(sentenceFont()).lineSpacing();
    height += gap + linkHeight;
    if (_detailShown)
        height += gap + int(wrapped(cutForDisplay(_detail), detailFont(), inner, 1000).size()) *
                            QFontMetrics(detailFont()).lineSpacing();
    return height;
}

QSize ErrorPanel::minimumSizeHint() const
{
    return {0, 2 * padding + QFontMetrics(sentenceFont()).lineSpacing() + gap + linkHeight};
}

// As many lines of the sentence as leave room for the links under it.
int ErrorPanel::_sentenceLines() const
{
    const int room = height() - 2 * padding - gap - linkHeight;
    const int fit = std::max(1, room / QFontMetrics(sentenceFont()).lineSpacing());
    return int(wrapped(_sentence, sentenceFont(), width() - 2 * padding, fit).size());
}

void ErrorPanel::_placeLinks()
{
    const int top = padding + _sentenceLines() * QFontMetrics(sentenceFont()).lineSpacing() + gap;
    const int row = _action->width() + (_more->isHidden() ? 0 : linkGap + _more->width());
    _action->move((width() - row) / 2, top);
    _more->move(_action->x() + _action->width() + linkGap, top);
}

void ErrorPanel::resizeEvent(QResizeEvent *) { _placeLinks(); }

void ErrorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const int inner = width() - 2 * padding;
    const int lineSpacing = QFontMetrics(sentenceFont()).lineSpacing();
    const QStringList lines = wrapped(_sentence, sentenceFont(), inner, _sentenceLines());
    painter.setFont(sentenceFont());
    painter.setPen(textColour);
    int y = padding;
    for (const QString &line : lines) {
        painter.drawText(QRect(padding, y, inner, lineSpacing), Qt::AlignCenter, line);
        y += lineSpacing;
    }
    if (!_detailShown)
        return;
    y += gap + linkHeight + gap;
    painter.setFont(detailFont());
    painter.setPen(detailColour);
    painter.setClipRect(rect().adjusted(0, 0, 0, -padding));
    painter.drawText(QRect(padding, y, inner, height() - y), Qt::AlignLeft | Qt::TextWrapAnywhere,
                     cutForDisplay(_detail));
}
