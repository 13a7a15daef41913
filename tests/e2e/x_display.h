#pragma once
// A look at the windows of an X display for the tests that start programs on one (Xvfb): the
// window tree, titles, classes, the tray selection, pixels of the screen.
#include "support/xcb_test_support.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <xcb/xcb.h>

// A look at the windows of an X display.
class TXDisplay {
public:
    explicit TXDisplay(const QString& Name) {
        FConnection = xcb_connect(Name.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~TXDisplay() { xcb_disconnect(FConnection); }
    bool Connected() const { return FRoot != 0; }
    uint32_t Root() const { return FRoot; }

    // Every window below the root with its parent, read afresh.
    std::map<uint32_t, uint32_t> Parents() {
        std::map<uint32_t, uint32_t> parents;
        std::vector<uint32_t> todo{FRoot};
        while (!todo.empty() && parents.size() < 10000) {
            const uint32_t parent = todo.back();
            todo.pop_back();
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, parent), nullptr);
            if (!tree)
                continue; // gone meanwhile
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                parents[children[i]] = parent;
                todo.push_back(children[i]);
            }
            std::free(tree);
        }
        return parents;
    }
    // The root's children that are viewable, bottom to top, with their places on the screen.
    std::vector<std::pair<uint32_t, QRect>> TopLevelStack() {
        std::vector<std::pair<uint32_t, QRect>> stack;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr);
        if (!tree)
            return stack;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (Viewable(children[i]))
                stack.emplace_back(children[i], QRect(Origin(children[i]), Size(children[i])));
        std::free(tree);
        return stack;
    }
    // The top-level window whose pixels the screen shows at Point (0: the root's own).
    uint32_t TopLevelAt(QPoint Point) {
        const auto stack = TopLevelStack();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->second.contains(Point))
                return it->first;
        return 0;
    }
    QByteArray Property(uint32_t Window, uint32_t Atom) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, Window, Atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        QByteArray value;
        if (r)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                               xcb_get_property_value_length(r));
        std::free(r);
        return value;
    }
    QString Title(uint32_t Window) {
        const QByteArray net = Property(Window, Atom("_NET_WM_NAME"));
        return QString::fromUtf8(net.isEmpty() ? Property(Window, XCB_ATOM_WM_NAME) : net);
    }
    // Both parts of WM_CLASS ("instance\0class\0"), joined by a space.
    QString Class(uint32_t Window) {
        QByteArray value = Property(Window, XCB_ATOM_WM_CLASS);
        value.replace('\0', ' ');
        return QString::fromLatin1(value.trimmed());
    }
    bool Viewable(uint32_t Window) { return Shown(Window, false); }
    // A pop-up's window (a menu, a tool tip, a list under a text field): shown, and placed by its
    // program with no window manager's say.
    bool ShownPopup(uint32_t Window) { return Shown(Window, true); }
    // The window that has the keyboard focus (0 for none, 1 for PointerRoot).
    uint32_t InputFocus() {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr);
        const uint32_t focus = r ? r->focus : 0;
        std::free(r);
        return focus;
    }
    // Whether no client holds the pointer: a grab of our own is taken and let go at once. False
    // while a button is held (the press's window has it) or a window manager moves or resizes a
    // window.
    bool PointerFree() {
        xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
            FConnection,
            xcb_grab_pointer(FConnection, 0, FRoot, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool free = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(r);
        if (free) {
            xcb_ungrab_pointer(FConnection, XCB_CURRENT_TIME);
            xcb_flush(FConnection);
        }
        return free;
    }
    uint32_t SelectionOwner(const char* Name) {
        xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(
            FConnection, xcb_get_selection_owner(FConnection, Atom(Name)), nullptr);
        const uint32_t owner = r ? r->owner : 0;
        std::free(r);
        return owner;
    }

    // Where the window's top-left corner is on the screen.
    QPoint Origin(uint32_t Window) {
        xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
            FConnection, xcb_translate_coordinates(FConnection, Window, FRoot, 0, 0), nullptr);
        const QPoint at = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
        std::free(r);
        return at;
    }
    // The window's size (without a window manager's frame); empty when it is gone.
    QSize Size(uint32_t Window) {
        xcb_get_geometry_reply_t* r =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, Window), nullptr);
        const QSize size = r ? QSize(r->width, r->height) : QSize();
        std::free(r);
        return size;
    }
    // What the screen shows in Area (a null image when it cannot be read).
    QImage Grab(const QRect& Area) {
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            FConnection,
            xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, int16_t(Area.x()), int16_t(Area.y()),
                          uint16_t(Area.width()), uint16_t(Area.height()), ~0u),
            nullptr);
        QImage image;
        if (r && r->depth == 24 && xcb_get_image_data_length(r) >= Area.width() * Area.height() * 4)
            image = QImage(xcb_get_image_data(r), Area.width(), Area.height(), Area.width() * 4,
                           QImage::Format_RGB32)
                        .copy();
        std::free(r);
        return image;
    }

    // A window property that holds window ids (the window manager's client lists, the active
    // window on the root), in its order; empty when the window has none.
    std::vector<uint32_t> WindowList(uint32_t Window, const char* Name) {
        const QByteArray value = Property(Window, Atom(Name));
        std::vector<uint32_t> ids(size_t(value.size()) / 4);
        if (!ids.empty()) // an absent property: no ids
            std::memcpy(ids.data(), value.constData(), ids.size() * 4);
        return ids;
    }

    uint32_t Atom(const char* Name) { return InternAtom(FConnection, Name); }

private:
    // Whether the window is viewable (and, with Popup, placed without a window manager's say).
    bool Shown(uint32_t Window, bool Popup) {
        xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(
            FConnection, xcb_get_window_attributes(FConnection, Window), nullptr);
        const bool shown = r && r->map_state == XCB_MAP_STATE_VIEWABLE && (!Popup || r->override_redirect);
        std::free(r);
        return shown;
    }
    xcb_connection_t* FConnection = nullptr;
    uint32_t FRoot = 0;
};

// The windows of one X client: its top-level window carries its WM_CLASS, the windows below it
// none.
struct TWindows {
    TXDisplay& X;
    std::map<uint32_t, uint32_t> Parents = X.Parents();

    uint32_t TopLevel(uint32_t Window) const {
        for (uint32_t w = Window; w;) {
            const auto up = Parents.find(w);
            if (up == Parents.end())
                return 0;
            if (up->second == X.Root())
                return w;
            w = up->second;
        }
        return 0;
    }
    bool Below(uint32_t Window, uint32_t Ancestor) const {
        for (auto up = Parents.find(Window); up != Parents.end(); up = Parents.find(up->second))
            if (up->second == Ancestor)
                return true;
        return false;
    }
    // The top-level windows whose WM_CLASS contains Name.
    std::vector<uint32_t> TopLevelOf(const QString& Name) const {
        std::vector<uint32_t> found;
        for (const auto& [window, parent] : Parents)
            if (parent == X.Root() && X.Class(window).contains(Name))
                found.push_back(window);
        return found;
    }
};

// The manager's icon in the tray: a window of the manager inside the tray host's (trayer's)
// window, on the screen (the embedded icon keeps the WM_CLASS of the top-level window it was made
// as); 0 while there is none.
inline uint32_t ManagerTrayIcon(TXDisplay& X) {
    TWindows windows{X};
    for (uint32_t tray : windows.TopLevelOf("trayer"))
        for (const auto& [window, parent] : windows.Parents)
            if (windows.Below(window, tray) && X.Viewable(window) && X.Class(window).contains("Quarnhive"))
                return window;
    return 0;
}
