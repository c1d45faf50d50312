#include "screens/server_selection_screen.h"

#include "controllers/vpn_controller.h"
#include "platform/haptics.h"
#include "screens/app_context.h"
#include "screens/glass_icon_button.h"
#include "screens/server_row.h"
#include "support/animation_controller.h"
#include "widgets/palette.h"
#include "widgets/selection_background.h"
#include "widgets/typography.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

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
    const int width = std::min(size.width() - 2 * sideMargin, columnMaxWidth);
    return QRect((size.width() - width) / 2, 0, width, size.height());
}
} // namespace

// The grab bar, "Локации" and the count line under it.
class ServerSelectionScreen::Header : public QWidget {
public:
    explicit Header(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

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
      _closeButton(new GlassIconButton(Icon::close, BackdropSource{_background}, this)),
      _scroll(new QScrollArea(this)),
      _list(new QWidget),
      _rows(new QVBoxLayout(_list))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    _background->lower();

    _rows->setContentsMargins(0, 0, 0, 16);
    _rows->setSpacing(10);
    _rows->addStretch(1);
    _scroll->setWidget(_list);
    // The list and its viewport are see-through: the screen's backdrop shows between rows.
    _list->setAutoFillBackground(false);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,36); border-radius: 3px; min-height: "
        "32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

    QObject::connect(_closeButton, &TapArea::tapped, this, &ServerSelectionScreen::_close);
    QObject::connect(&context.controller, &VpnController::changed, this, &ServerSelectionScreen::_rebuild);
    QObject::connect(_pulse.get(), &AnimationController::valueChanged, this, [this] {
        for (ServerRow *row : _list->findChildren<ServerRow *>(Qt::FindDirectChildrenOnly))
            row->setPulse(_pulse->value());
    });
    _rebuild();
    _pulse->repeatBackAndForth();
}

ServerSelectionScreen::~ServerSelectionScreen() { _pulse->dispose(); }

void ServerSelectionScreen::setOnClose(std::function<void(const std::optional<ServerNode> &)> onClose)
{
    _onClose = std::move(onClose);
}

void ServerSelectionScreen::_rebuild()
{
    const QList<ServerNode> servers = _context.controller.servers();
    const QString selectedId = _context.controller.selectedServer().id();
    const QString countLine = QString::number(servers.size()) + QStringLiteral(" серверов доступно");
    if (countLine != _countLine) {
        _countLine = countLine;
        _header->countLine = countLine;
        _header->update();
    }

    QList<ServerRow *> rows = _list->findChildren<ServerRow *>(Qt::FindDirectChildrenOnly);
    std::sort(rows.begin(), rows.end(),
              [this](ServerRow *a, ServerRow *b) { return _rows->indexOf(a) < _rows->indexOf(b); });
    bool sameEntries = rows.size() == servers.size();
    for (qsizetype i = 0; sameEntries && i < servers.size(); ++i)
        sameEntries = rows[i]->node().id() == servers[i].id();

    if (sameEntries) {
        // The same entries, perhaps with new latencies: update in place so the marks glide.
        for (qsizetype i = 0; i < servers.size(); ++i) {
            rows[i]->setNode(servers[i]);
            rows[i]->setSelected(servers[i].id() == selectedId);
        }
    } else {
        qDeleteAll(rows);
        for (qsizetype i = 0; i < servers.size(); ++i) {
            auto *row = new ServerRow(_context.clock, servers[i], servers[i].id() == selectedId, _list);
            row->setPulse(_pulse->value());
            QObject::connect(row, &TapArea::tapped, this, [this, row] { _select(row->node()); });
            _rows->insertWidget(int(i), row);
        }
    }
}

void ServerSelectionScreen::_select(const ServerNode &node)
{
    _context.haptics.light();
    const ServerNode chosen = node; // the row may be rebuilt by the notification below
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
    _header->setGeometry(column.left(), 0, column.width(), listTop);
    _closeButton->move(column.right() + 1 - GlassIconButton::side,
                       headerTop + (headerHeight - GlassIconButton::side) / 2);
    // The scroll bar sits in the margin, beside the rows rather than over them.
    _scroll->setGeometry(column.left(), listTop, column.width() + 10, height() - listTop);
    _rows->setContentsMargins(0, 0, 10, 16);
}

void ServerSelectionScreen::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), palette::page); }
