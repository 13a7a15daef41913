#include "platform/session_idle.h"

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
    const QByteArray name = Display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!ext || !ext->present) {
        PlatformErrorLog(QStringLiteral("TSessionIdleClock.Create"),
                         QStringLiteral("the X server has no MIT-SCREEN-SAVER extension"));
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0 || !it.data) {
        xcb_disconnect(c);
        return;
    }
    FRoot = it.data->root;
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
