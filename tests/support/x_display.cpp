#include "x_display.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace {

// The 0 for only_if_exists makes the server create a name it does not know yet, so XCB_ATOM_NONE
// comes back only when there is no reply.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Asks for one 32-bit unit. A property that is absent or not of type CARDINAL comes back with a
// length of 0 and gives an empty result, as a failed request does.
std::optional<quint32> cardinal(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<quint32> value;
    if (reply && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// The mapped top-level windows of `pid` (no window manager runs: they are the root's children).
std::vector<xcb_window_t> windowsOf(xcb_connection_t *connection, qint64 pid)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    std::vector<xcb_window_t> found;
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        // Pop-ups (menus, tooltips, the tray's message balloons) place themselves: they are
        // no window of the client's in the desktop's sense.
        const bool mapped =
            attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
        std::free(attributes);
        // An empty optional equals no number, so a window without the property is passed over.
        if (mapped && cardinal(connection, children[i], pidAtom) == quint32(pid))
            found.push_back(children[i]);
    }
    std::free(tree);
    return found;
}

// Disconnects on every way out of a scope. xcb_connect gives an object to be disconnected even
// when it fails, so ok() is what tells a working connection from a failed one.
struct Connection {
    explicit Connection(const QString &display)
        : connection(xcb_connect(display.toLatin1().constData(), nullptr))
    {
    }
    ~Connection() { xcb_disconnect(connection); }
    bool ok() const { return !xcb_connection_has_error(connection); }
    xcb_connection_t *connection;
};

} // namespace

XDisplay::XDisplay(QSize screen, bool withTray) : _size(screen)
{
    // The server picks a free display number itself and tells it on standard output:
    // no two tests, nor a server still shutting down, can be given the same one.
    _server.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   // A server resets when its last client leaves, refusing
                   // connections meanwhile: the probes here come and go.
                   QStringLiteral("-noreset")});
    if (!_server.waitForStarted())
        return;
    const QDeadlineTimer deadline(10000);
    // The number may arrive in pieces, so this waits for a whole line; a server that exits early
    // ends the wait before the 10 s are over.
    while (!_server.canReadLine() && !deadline.hasExpired() && _server.state() == QProcess::Running)
        _server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    bool numbered = false;
    // With nothing to read the conversion fails and the display stays not ready; "99" and a line
    // feed give 99 and the name ":99".
    const int number = _server.readLine().trimmed().toInt(&numbered);
    if (!numbered)
        return;
    _name = QStringLiteral(":%1").arg(number);
    _ready = Connection(_name).ok();
    if (!_ready || !withTray)
        return;
    _tray.setProcessEnvironment(environment());
    _tray.start(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                 QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                 QStringLiteral("28"), QStringLiteral("--transparent"), QStringLiteral("false")});
    // From here on, ready includes the tray: a tray host that does not start, or does not take the
    // selection in time, leaves this false although the server runs.
    _ready = false;
    if (!_tray.waitForStarted())
        return;
    // Ready once the tray host owns the tray selection, as a desktop's tray does.
    const QDeadlineTimer trayDeadline(10000);
    while (!trayDeadline.hasExpired() && !_ready) {
        Connection x(_name);
        const xcb_atom_t selection = atom(x.connection, "_NET_SYSTEM_TRAY_S0");
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            x.connection, xcb_get_selection_owner(x.connection, selection), nullptr);
        _ready = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        if (!_ready)
            QThread::msleep(50);
    }
}

XDisplay::~XDisplay()
{
    // The tray host goes first because it is a client of the server. Each process has 3 s to end
    // by itself before the kill; the last wait collects a killed one and returns at once for one
    // already finished.
    for (QProcess *process : {&_tray, &_server}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished();
        }
    }
}

QProcessEnvironment XDisplay::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), _name);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

// Takes the first matching window wider than 1 pixel. X gives a position relative to the parent,
// which is the root here, so the rectangle is in screen coordinates.
std::optional<QRect> XDisplay::windowOf(qint64 pid) const
{
    Connection x(_name);
    if (!x.ok())
        return std::nullopt;
    for (const xcb_window_t window : windowsOf(x.connection, pid)) {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr);
        if (!geometry || geometry->width <= 1) {
            std::free(geometry);
            continue;
        }
        const QRect rect(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
        return rect;
    }
    return std::nullopt;
}

bool XDisplay::askToClose(qint64 pid) const
{
    Connection x(_name);
    if (!x.ok())
        return false;
    const xcb_atom_t protocols = atom(x.connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(x.connection, "WM_DELETE_WINDOW");
    bool sent = false;
    for (const xcb_window_t window : windowsOf(x.connection, pid)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Checked, and its answer waited for: the server has then read the request. A
        // connection that hangs up right after its last write may be seen readable and
        // closed in one wakeup of the server, which then drops the unread request.
        xcb_generic_error_t *error = xcb_request_check(
            x.connection, xcb_send_event_checked(x.connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                 reinterpret_cast<const char *>(&message)));
        if (error) {
            std::free(error);
            return false;
        }
        sent = true;
    }
    return sent;
}

QImage XDisplay::grab(const QRect &area) const
{
    Connection x(_name);
    if (!x.ok())
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data->root;
    // The area must lie wholly on the screen: the server answers a request that reaches beyond it
    // with an error, which ends as a null image here.
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        x.connection,
        xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(area.x()), qint16(area.y()),
                      quint16(area.width()), quint16(area.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    // Xvfb's 24-bit screens hold 32 bits a pixel, blue first: Qt's RGB32 on this machine.
    const QImage image(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                       QImage::Format_RGB32);
    // The image above only wraps the reply's bytes, so the deep copy has to be made before the
    // reply is freed.
    QImage copy = image.copy();
    std::free(reply);
    return copy;
}
