#include "platform/cursor_shape.h"

#include "platform/host_window_x11.h"
#include "platform/session_idle.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

int CursorMarginFromImage(int Width, int Height, int HotSpotY, const uint32_t* Argb) {
    if (Width <= 0 || Height <= 0 || !Argb)
        return 0;
    for (int y = Height - 1; y >= 0; --y)
        for (int x = 0; x < Width; ++x)
            if (Argb[size_t(y) * size_t(Width) + size_t(x)] >> 24)
                return std::max(0, y + 1 - HotSpotY);
    return 0;
}

namespace {

// One connection for the life of the program, made at the first question.
struct TCursorConnection {
    std::mutex Lock;
    bool Tried = false;
    xcb_connection_t* Connection = nullptr;

    xcb_connection_t* Get() {
        if (Tried)
            return Connection && !xcb_connection_has_error(Connection) ? Connection : nullptr;
        Tried = true;
        if (SessionIsWayland())
            return nullptr;
        uint32_t root = 0;
        xcb_connection_t* c = ConnectX11Screen(QString(), &root);
        if (!c)
            return nullptr;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        xcb_xfixes_query_version_reply_t* version =
            ext && ext->present
                ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr)
                : nullptr;
        if (!version) {
            xcb_disconnect(c);
            return nullptr;
        }
        std::free(version);
        Connection = c;
        return c;
    }
    ~TCursorConnection() {
        if (Connection)
            xcb_disconnect(Connection);
    }
};

} // namespace

int CurrentCursorMargin() {
    static TCursorConnection connection;
    std::lock_guard<std::mutex> lock(connection.Lock);
    xcb_connection_t* c = connection.Get();
    if (!c)
        return -1;
    xcb_xfixes_get_cursor_image_reply_t* reply =
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!reply)
        return -1;
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(reply);
    int margin = -1;
    if (reply->width > 0 && reply->height > 0 && length >= int(reply->width) * int(reply->height))
        margin = CursorMarginFromImage(reply->width, reply->height, reply->yhot,
                                       xcb_xfixes_get_cursor_image_cursor_image(reply));
    std::free(reply);
    return margin;
}
