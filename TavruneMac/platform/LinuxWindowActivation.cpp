#include "platform/LinuxWindowActivation.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

// A startup id ends in "_TIME<server time of the click>" when the launcher knew it.
xcb_timestamp_t launchTime(const QByteArray &startupId)
{
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return XCB_CURRENT_TIME;
    bool ok = false;
    const uint time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : XCB_CURRENT_TIME;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : XCB_WINDOW_NONE;
    std::free(reply);
    return root;
}

// The startup-notification message that ends the launch's feedback (the busy cursor),
// sent to the root window in pieces of 20 bytes, the terminating NUL included.
void sendStartupRemove(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, const QByteArray &id)
{
    QByteArray quoted = id;
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    const QByteArray message = "remove: ID=\"" + quoted + "\"";
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    const qsizetype length = message.size() + 1;
    for (qsizetype sent = 0; sent < length; sent += 20) {
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.constData() + sent, std::min<qsizetype>(20, length - sent));
        xcb_send_event(connection, false, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
        event.type = more;
    }
}

quint32 cardinal(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, quint32 otherwise)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    quint32 value = otherwise;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

void sendToRoot(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<quint32> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
}

bool activateOnX11(QWindow *window, const QByteArray &startupId)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(connection, id);
    if (root == XCB_WINDOW_NONE)
        return false;
    constexpr quint32 fromApplication = 1;

    // The user asked for Tavrune where they are: a window left on another workspace comes
    // to this one (window managers refuse to take the user to another one on an
    // application's request; they only flag the window).
    constexpr quint32 allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktopAtom = atom(connection, "_NET_WM_DESKTOP");
    const quint32 current = cardinal(connection, root, atom(connection, "_NET_CURRENT_DESKTOP"), allDesktops);
    const quint32 desktop = cardinal(connection, id, desktopAtom, allDesktops);
    if (current != allDesktops && desktop != allDesktops && desktop != current)
        sendToRoot(connection, root, id, desktopAtom, {current, fromApplication});

    const xcb_timestamp_t time = launchTime(startupId);
    if (!startupId.isEmpty()) {
        // The window manager matches the window with the launch by this property.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_STARTUP_ID"),
                            atom(connection, "UTF8_STRING"), 8, startupId.size(), startupId.constData());
    }
    if (time == XCB_CURRENT_TIME) {
        window->requestActivate();
    } else {
        // Qt's own request would carry the time of the last event this process saw, older
        // than the user's click on the launcher; focus-stealing prevention would refuse it.
        sendToRoot(connection, root, id, atom(connection, "_NET_ACTIVE_WINDOW"), {fromApplication, time, 0});
    }
    if (!startupId.isEmpty())
        sendStartupRemove(connection, root, id, startupId);
    xcb_flush(connection);
    return true;
}

}   // namespace

QVariantMap LinuxWindowActivation::launchPlatformData()
{
    QVariantMap data;
    if (const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        data.insert(startupIdKey, id);
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(activationTokenKey, token);
    return data;
}

void LinuxWindowActivation::activate(QWindow *window, const QVariantMap &platformData)
{
    if (!window)
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QStringLiteral("wayland"))) {
        // The launcher of a Wayland session may give its token as the startup id.
        const QString token = platformData.value(activationTokenKey, platformData.value(startupIdKey)).toString();
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        window->requestActivate();
        // Spent by the request; a compositor without activation leaves it, and the programs
        // Tavrune starts must not inherit it.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        return;
    }
    const QByteArray startupId = platformData.value(startupIdKey).toString().toUtf8();
    if (platform == QStringLiteral("xcb") && activateOnX11(window, startupId))
        return;
    window->requestActivate();
}
