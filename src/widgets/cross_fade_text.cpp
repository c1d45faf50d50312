#include "widgets/cross_fade_text.h"

#include "support/clock.h"
#include "support/curves.h"

#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace {
constexpr int wrappedFlags = Qt::AlignHCenter | Qt::TextWordWrap;

// `text` as it wraps at `width`: when two lines hold it, broken at the space nearest its
// middle, so that the second line is no lone word; a longer one wraps as it comes.
QString wrapped(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype middle = text.size() / 2;
    for (qsizetype distance = 0; distance <= middle; ++distance) {
        for (const qsizetype at : {middle - distance, middle + distance}) {
            if (at <= 0 || at >= text.size() || text[at] != u' ')
                continue;
            const QString first = text.left(at);
            const QString second = text.mid(at + 1);
            if (metrics.horizontalAdvance(first) <= width && metrics.horizontalAdvance(second) <= width)
                return first + QChar::LineSeparator + second;
        }
    }
    return text;
}
} // namespace

CrossFadeText::CrossFadeText(Clock &clock, std::chrono::milliseconds duration, double riseFraction,
                             QWidget *parent)
    : QWidget(parent),
      _clock(clock),
      _duration(duration),
      _riseFraction(riseFraction),
      _ticker(std::make_unique<Ticker>(clock, [this](qint64) { _onTick(); }))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CrossFadeText::~CrossFadeText() = default;

QString CrossFadeText::text() const { return _layers.empty() ? QString() : _layers.back().text; }

void CrossFadeText::setText(const QString &text)
{
    if (_layers.empty()) {
        _layers.push_back({text, true, 1.0, _clock.nowMs()});
        update();
        return;
    }
    if (_layers.back().text == text)
        return;
    const qint64 now = _clock.nowMs();
    // The shown text turns round from wherever it is; older leavers keep going.
    Layer &current = _layers.back();
    current.startValue = _progressOf(current);
    current.startMs = now;
    current.incoming = false;
    _layers.push_back({text, true, 0.0, now});
    if (!_ticker->isActive())
        _ticker->start();
    update();
}

void CrossFadeText::setTextFont(const QFont &font)
{
    _font = font;
    for (Layer &layer : _layers)
        layer.shownWidth = -1; // laid out again in the new font
    updateGeometry();
    update();
}

void CrossFadeText::setWraps(bool wraps)
{
    if (wraps == _wraps)
        return;
    _wraps = wraps;
    for (Layer &layer : _layers)
        layer.shownWidth = -1;
    updateGeometry();
    update();
}

void CrossFadeText::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

void CrossFadeText::setOpacity(double opacity)
{
    if (opacity == _opacity)
        return;
    _opacity = opacity;
    update();
}

bool CrossFadeText::isAnimating() const { return _ticker->isActive(); }

double CrossFadeText::_progressOf(const Layer &layer) const
{
    const double elapsed = double(_clock.nowMs() - layer.startMs) / double(_duration.count());
    return std::clamp(layer.incoming ? layer.startValue + elapsed : layer.startValue - elapsed, 0.0, 1.0);
}

void CrossFadeText::_onTick()
{
    std::erase_if(_layers,
                  [this](const Layer &layer) { return !layer.incoming && _progressOf(layer) <= 0.0; });
    const bool settled = _layers.size() == 1 && _progressOf(_layers.back()) >= 1.0;
    if (settled)
        _ticker->stop();
    update();
}

QSize CrossFadeText::sizeHint() const
{
    const QFontMetrics metrics(_font);
    return {metrics.horizontalAdvance(text()), metrics.height()};
}

int CrossFadeText::heightForWidth(int width) const
{
    if (!_wraps)
        return sizeHint().height();
    const QFontMetrics metrics(_font);
    return std::max(
        metrics.height(),
        metrics.boundingRect(QRect(0, 0, width, 100000), wrappedFlags, wrapped(text(), metrics, width))
            .height());
}

void CrossFadeText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(_font);
    painter.setPen(_color);
    const QEasingCurve in = curves::easeOutCubic();
    const QEasingCurve out = curves::easeInCubic();
    const QEasingCurve rise = curves::easeOutCubic();
    for (Layer &layer : _layers) {
        const double eased = (layer.incoming ? in : out).valueForProgress(_progressOf(layer));
        if (eased <= 0.0)
            continue;
        if (layer.shownWidth != width()) {
            if (_wraps) {
                layer.shown = QStaticText(wrapped(layer.text, painter.fontMetrics(), width()));
                layer.shown.setTextWidth(width());
                layer.shown.setTextOption(QTextOption(Qt::AlignHCenter));
            } else {
                layer.shown =
                    QStaticText(painter.fontMetrics().elidedText(layer.text, Qt::ElideRight, width()));
            }
            layer.shown.setTextFormat(Qt::PlainText);
            layer.shown.prepare(QTransform(), _font);
            layer.shownWidth = width();
        }
        const double offset = _riseFraction * height() * (1.0 - rise.valueForProgress(eased));
        const QSizeF size = layer.shown.size();
        painter.setOpacity(_opacity * eased);
        painter.drawStaticText(
            QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0 + offset), layer.shown);
    }
}
