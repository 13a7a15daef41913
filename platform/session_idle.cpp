#include "platform/session_idle.h"

#include "platform/host_window_x11.h"
#include "platform/platform_log.h"

#include <cstdlib>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

bool SessionIsWayland() {
    const QByteArray type = qgetenv("XDG_SESSION_TYPE").trimmed().toLower();
    return type == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

TSessionIdleClock::TSessionIdleClock(const QString& Display) {
    if (SessionIsWayland())
        return;
    uint32_t root = 0;
    xcb_connection_t* c = ConnectX11Screen(Display, &root);
    if (!c)
        return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!ext || !ext->present) {
        PlatformErrorLog(QStringLiteral("TSessionIdleClock.Create"),
                         QStringLiteral("the X server has no MIT-SCREEN-SAVER extension"));
        xcb_disconnect(c);
        return;
    }
    FRoot = root;
    FConnection = c;
}

TSessionIdleClock::~TSessionIdleClock() {
    if (FConnection)
        xcb_disconnect(FConnection);
}

qint64 TSessionIdleClock::IdleMilliseconds() {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FConnection || xcb_connection_has_error(FConnection))
        return -1;
    xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(
        FConnection, xcb_screensaver_query_info(FConnection, FRoot), nullptr);
    if (!reply)
        return -1;
    const qint64 idle = reply->ms_since_user_input;
    std::free(reply);
    return idle;
}
