/*
 * Puts the background, header, close button and list of locations together and passes the user's
 * choice on. The controller is the source of the data: its serversChanged signal leads to
 * _rebuild(), which refills both the count line and the list. A chosen row goes to the controller
 * first and then to the close callback, while the close button reports no choice. One pulse owned
 * by the screen drives the breathing of all the rows.
 */
#include "screens/server_selection_screen.h"

#include "controllers/vpn_controller.h"
#include "platform/haptics.h"
#include "screens/app_context.h"
#include "screens/glass_icon_button.h"
#include "screens/server_list.h"
#include "support/animation_controller.h"
#include "widgets/accessibility.h"
#include "widgets/focus_entry.h"
#include "widgets/palette.h"
#include "widgets/selection_background.h"
#include "widgets/typography.h"

#include <QPainter>

using namespace std::chrono_literals;

namespace {
constexpr int sideMargin = 20;
constexpr int columnMaxWidth = 520;
constexpr int barTop = 10;
constexpr int headerTop = 30;
constexpr int headerHeight = 56;
constexpr int listTop = headerTop + headerHeight + 14;
const QColor barColor = QColor::fromRgba(0x26FFFFFF);

QRect columnRect(const QSize &size)
{
    // Keeps a margin on both sides until the column reaches its full width, then centres it: 400
    // wide gives 360 at x 20, 600 gives 520 at x 40.
    const int width = std::min(size.width() - 2 * sideMargin, columnMaxWidth);
    return QRect((size.width() - width) / 2, 0, width, size.height());
}
} // namespace

// The grab bar, "Локации" and the count line under it; for assistive technology
// a text named "Локации" and described by the count line.
class ServerSelectionScreen::Header : public QWidget {
public:
    explicit Header(QWidget *parent) : QWidget(parent)
    {
        // The header spans the whole column, the close button's place included, so it lets the
        // mouse through.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::setRole(*this, QAccessible::StaticText);
        setAccessibleName(QStringLiteral("Локации"));
    }

    void setCountLine(const QString &line)
    {
        // An unchanged count neither repaints nor touches the accessible description, however
        // often the servers are refreshed.
        if (line == countLine)
            return;
        countLine = line;
        setAccessibleDescription(line);
        update();
    }

    QString countLine;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(barColor);
        painter.drawRoundedRect(QRectF((width() - 36) / 2.0, barTop, 36, 4), 2, 2);

        const QFont titleFont = typography::sans(26, QFont::DemiBold);
        const QFont countFont = typography::sans(13);
        const int titleHeight = QFontMetrics(titleFont).height();
        // Centres title and count as one block in the header band. With heights of 36 and 18 the
        // top is 30 + (56 - 54) / 2 = 31.
        const int top = headerTop + (headerHeight - titleHeight - QFontMetrics(countFont).height()) / 2;
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, top, width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Локации"));
        painter.setFont(countFont);
        painter.setPen(palette::dimmedText);
        painter.drawText(QRect(0, top + titleHeight, width(), QFontMetrics(countFont).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, countLine);
    }
};

ServerSelectionScreen::ServerSelectionScreen(AppContext &context, QWidget *parent)
    : QWidget(parent),
      _context(context),
      _pulse(std::make_unique<AnimationController>(context.clock, 1400ms)),
      _background(new SelectionBackground(this)),
      _header(new Header(this)),
      _closeButton(new GlassIconButton(Icon::close, QStringLiteral("Закрыть"), QStringLiteral("Закрыть"),
                                       BackdropSource{_background}, this)),
      _list(new ServerList(context.clock, this))
{
    // Qt no longer clears the widget before painting, so paintEvent() has to cover the whole
    // rectangle, as it does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _background->lower();
    focus_entry::set(*this, *_list);
    // Tab order follows creation by default, and the button is created before the list because it
    // comes first among the members; this puts the list first.
    QWidget::setTabOrder(_list, _closeButton);

    QObject::connect(_closeButton, &TapArea::tapped, this, &ServerSelectionScreen::_close);
    QObject::connect(_list, &ServerList::chosen, this, &ServerSelectionScreen::_select);
    QObject::connect(&context.controller, &VpnController::serversChanged, this,
                     &ServerSelectionScreen::_rebuild);
    // The lambda uses _list, which lives longer than the pulse: members are destroyed before
    // QWidget deletes its children.
    QObject::connect(_pulse.get(), &AnimationController::valueChanged, this,
                     [this] { _list->setPulse(_pulse->value()); });
    // The signal reports later changes only, so the first filling is done by hand.
    _rebuild();
    _pulse->repeatBackAndForth();
}

// Defined here because the header only declares AnimationController, and unique_ptr needs the
// complete type to delete it.
ServerSelectionScreen::~ServerSelectionScreen() = default;

void ServerSelectionScreen::setOnClose(std::function<void(const std::optional<ServerNode> &)> onClose)
{
    _onClose = std::move(onClose);
}

// Entries and chosen id are handed over together, so the mark always comes from the same moment as
// the rows.
void ServerSelectionScreen::_rebuild()
{
    const QList<ServerNode> servers = _context.controller.servers();
    _header->setCountLine(QString::number(servers.size()) + QStringLiteral(" серверов доступно"));
    _list->setEntries(servers, _context.controller.selectedServer().id());
}

// The controller has the new choice before the callback runs, so whoever closes the screen can
// already read it there. Without a callback the choice still counts, but the screen stays open.
void ServerSelectionScreen::_select(const ServerNode &node)
{
    _context.haptics.light();
    const ServerNode chosen = node; // the list may be refilled by the notification below
    _context.controller.selectServer(chosen);
    if (_onClose)
        _onClose(chosen);
}

void ServerSelectionScreen::_close()
{
    if (_onClose)
        _onClose(std::nullopt);
}

void ServerSelectionScreen::resizeEvent(QResizeEvent *)
{
    _background->setGeometry(rect());
    const QRect column = columnRect(size());
    // The header takes everything above the list, 100 pixels, so the two meet without overlapping.
    _header->setGeometry(column.left(), 0, column.width(), listTop);
    // QRect::right() is the last pixel inside, so the + 1 brings the button flush with the
    // column's edge: a column from 40 to 560 puts it at 560 minus its side.
    _closeButton->move(column.right() + 1 - GlassIconButton::side,
                       headerTop + (headerHeight - GlassIconButton::side) / 2);
    // The scroll bar sits in the margin, beside the rows rather than over them.
    _list->setGeometry(column.left(), listTop, column.width() + ServerList::scrollBarRoom,
                       height() - listTop);
}

void ServerSelectionScreen::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), palette::page); }
