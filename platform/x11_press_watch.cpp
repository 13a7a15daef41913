#include "platform/x11_press_watch.h"

#include "platform/host_window_x11.h"
#include "platform/x11_reply.h"

#include <xcb/xinput.h>

bool TX11PressWatch::Watch(bool On) {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    xcb_connection_t* const connection = FSystem.FConnection;
    const uint32_t root = FSystem.FRoot;
    if (!connection)
        return false;
    if (FRawInput < 0) {
        FRawInput = 0;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, &xcb_input_id);
        if (ext && ext->present) {
            TReply<xcb_input_xi_query_version_reply_t> v(xcb_input_xi_query_version_reply(
                connection, xcb_input_xi_query_version(connection, 2, 2), Sink(TErrorSink{})));
            // Raw events reach a client that did not grab the device from version 2.1 on.
            if (v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1))) {
                FRawInput = 1;
                FInputOpcode = ext->major_opcode;
            }
        }
    }
    if (FRawInput != 1)
        return false;
    struct {
        xcb_input_event_mask_t Head;
        uint32_t Mask;
    } mask{};
    mask.Head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.Head.mask_len = 1;
    mask.Mask =
        On ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0;
    xcb_generic_error_t* err =
        xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.Head));
    if (err) {
        std::free(err);
        return false;
    }
    FWatching = On;
    if (!On)
        Take(); // nothing noted stays queued on the connection
    return true;
}

std::vector<THostPress> TX11PressWatch::Take() {
    std::lock_guard<std::recursive_mutex> g(FSystem.FLock);
    xcb_connection_t* const connection = FSystem.FConnection;
    const uint32_t root = FSystem.FRoot;
    std::vector<THostPress> presses;
    if (!connection || FRawInput != 1)
        return presses;
    FSystem.PumpEvents();
    for (const auto& [extension, type] : FSystem.FInputEvents)
        if (extension == FInputOpcode &&
            (type == XCB_INPUT_RAW_KEY_PRESS || type == XCB_INPUT_RAW_BUTTON_PRESS)) {
            THostPress press;
            press.Key = type == XCB_INPUT_RAW_KEY_PRESS;
            presses.push_back(press);
        }
    FSystem.FInputEvents.clear();
    if (presses.empty() || !FWatching)
        return {};
    // Raw events tell no position: where the pointer is and which window has the keyboard now,
    // read once for all presses of this call.
    QPoint pointer;
    TReply<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), Sink(TErrorSink{})));
    if (p)
        pointer = QPoint(p->root_x, p->root_y);
    const THostWindowHandle focus = FSystem.ActiveWindow();
    for (THostPress& press : presses) {
        press.Pointer = pointer;
        press.Focus = focus;
    }
    return presses;
}
