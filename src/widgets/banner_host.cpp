/*
 * Keeps one child widget over the bottom of its window, hidden until showBanner fills, places and
 * raises it. The label, button and layout are null until the first showBanner, so the other
 * methods reach for them only while the banner is not hidden. An event filter on the window places
 * the banner again on resize and turns Esc into a close.
 */
#include "widgets/banner_host.h"

#include "widgets/accessibility.h"
#include "widgets/palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int outerMargin = 16; // from the window's sides and bottom
constexpr int maxWidth = 560;
constexpr qreal radius = 12;
} // namespace

BannerHost::BannerHost(QWidget *window) : QWidget(window)
{
    setAttribute(Qt::WA_TranslucentBackground);
    accessibility::setRole(*this, QAccessible::AlertMessage);
    // The window must not be null: it is used here and again by _place.
    window->installEventFilter(this);
    // An explicit hide keeps the banner from appearing along with the window's other children.
    hide();
}

void BannerHost::_buildContent()
{
    // Built with the first banner: most sessions show none, and the window's
    // first frame need not wait for the styled text and button.
    _text = new QLabel(this);
    _ok = new QPushButton(QStringLiteral("OK"), this);
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _text->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    _ok->setCursor(Qt::PointingHandCursor);
    _ok->setFlat(true);
    _ok->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none;"
                                      " font-size: 14px; font-weight: 600; padding: 8px 12px; }"));
    QObject::connect(_ok, &QPushButton::clicked, this, &BannerHost::hideBanner);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 6, 8);
    layout->setSpacing(8);
    layout->addWidget(_text, 1);
    layout->addWidget(_ok, 0, Qt::AlignVCenter);
}

void BannerHost::showBanner(const QString &text)
{
    if (!_text)
        _buildContent();
    _text->setText(text);
    setAccessibleName(text);
    // Placed after the text is set, because the height depends on how it wraps, and before
    // showing, so the banner never appears at its old place.
    _place();
    show();
    raise();
    accessibility::announceAlert(*this);
}

void BannerHost::hideBanner() { hide(); }

QString BannerHost::text() const { return isHidden() ? QString() : _text->text(); }

bool BannerHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        _place();
    // Esc that nothing in the window took (a list or a dialog closes first) closes the banner.
    if (watched == parentWidget() && event->type() == QEvent::KeyPress && !isHidden() &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        hideBanner();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BannerHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::errorRed);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void BannerHost::_place()
{
    const QRect window = parentWidget()->rect();
    const int width = std::min(window.width() - 2 * outerMargin, maxWidth);
    const int height =
        layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
    // QRect::bottom() is the last row inside the window, hence the + 1: in an 800 × 600 window a
    // banner 48 high starts at y = 599 + 1 - 16 - 48 = 536.
    setGeometry(window.center().x() - width / 2, window.bottom() + 1 - outerMargin - height, width, height);
}
