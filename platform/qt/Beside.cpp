// Another program's window on X11: its top-level windows carry its process id
// (_NET_WM_PID), the window manager lists them (_NET_CLIENT_LIST) and says the
// size of their frames (_NET_FRAME_EXTENTS).
#include "platform/Beside.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Reply = std::unique_ptr<void, decltype(&std::free)>;

// Asks with only_if_exists set, so a name no client has interned yet is not created but comes back
// as XCB_ATOM_NONE, as does a failed request; Cardinals then finds nothing for it.
xcb_atom_t Atom(xcb_connection_t *Connection, const char *Name)
{
    const Reply Got(xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 1, std::strlen(Name), Name), nullptr),
                    &std::free);
    return Got ? static_cast<xcb_intern_atom_reply_t *>(Got.get())->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A property's 32-bit values, none where the window has no such property.
std::vector<std::uint32_t> Cardinals(xcb_connection_t *Connection, xcb_window_t Window, xcb_atom_t Property,
                                     xcb_atom_t Type)
{
    if (Property == XCB_ATOM_NONE) return {};
    // The length counts 32-bit units, so at most 4096 values come back. The reply is malloc'd by
    // xcb, hence std::free.
    const Reply Got(
        xcb_get_property_reply(Connection, xcb_get_property(Connection, 0, Window, Property, Type, 0, 4096), nullptr),
        &std::free);
    const auto *Property32 = static_cast<xcb_get_property_reply_t *>(Got.get());
    // A property the window lacks answers with format 0; one of another type comes with no value
    // bytes and ends as an empty list below.
    if (!Property32 || Property32->format != 32) return {};
    const auto *Values = static_cast<const std::uint32_t *>(xcb_get_property_value(Property32));
    // The length is in bytes: 16 bytes give 4 values. They are copied out before Got frees the
    // reply they lie in.
    return {Values, Values + xcb_get_property_value_length(Property32) / 4};
}

// Without a window manager's list, the top-level windows and, one level down, the
// windows a frame holds.
std::vector<xcb_window_t> TreeWindows(xcb_connection_t *Connection, xcb_window_t Root)
{
    std::vector<xcb_window_t> Found;
    const auto Children = [&](xcb_window_t Window) {
        const Reply Got(xcb_query_tree_reply(Connection, xcb_query_tree(Connection, Window), nullptr), &std::free);
        const auto *Tree = static_cast<xcb_query_tree_reply_t *>(Got.get());
        // A window can be destroyed between two requests; it then counts as having no children.
        if (!Tree) return std::vector<xcb_window_t>();
        const xcb_window_t *First = xcb_query_tree_children(Tree);
        return std::vector<xcb_window_t>(First, First + xcb_query_tree_children_length(Tree));
    };
    for (const xcb_window_t Top : Children(Root)) {
        // The top-level window itself is kept too, since without a frame it is the program's own
        // window.
        Found.push_back(Top);
        for (const xcb_window_t Inner : Children(Top)) Found.push_back(Inner);
    }
    return Found;
}

}  // namespace

// Picks, among the viewable windows carrying the process id, the one with the largest client area,
// and gives its rectangle with the frame. Frame is written only when such a window is found, so it
// is unchanged when the result is false.
bool FrameOfProcessWindow(std::int64_t Id, TRect &Frame)
{
    // Null when Qt runs on a platform other than X11, such as Wayland; the answer is then false.
    const auto *X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *Connection = X11 ? X11->connection() : nullptr;
    if (!Connection || Id <= 0) return false;
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    const xcb_atom_t Pid = Atom(Connection, "_NET_WM_PID");
    const xcb_atom_t Extents = Atom(Connection, "_NET_FRAME_EXTENTS");
    std::vector<xcb_window_t> Windows;
    for (const std::uint32_t Window :
         Cardinals(Connection, Root, Atom(Connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW))
        Windows.push_back(Window);
    if (Windows.empty()) Windows = TreeWindows(Connection, Root);

    long long Largest = 0;
    for (const xcb_window_t Window : Windows) {
        const std::vector<std::uint32_t> Owner = Cardinals(Connection, Window, Pid, XCB_ATOM_CARDINAL);
        // Windows that don't state a process id give an empty list and are skipped, which also
        // drops the bare frames TreeWindows collects.
        if (Owner.size() != 1 || Owner[0] != Id) continue;
        const Reply Attributes(
            xcb_get_window_attributes_reply(Connection, xcb_get_window_attributes(Connection, Window), nullptr),
            &std::free);
        const auto *State = static_cast<xcb_get_window_attributes_reply_t *>(Attributes.get());
        // Viewable means that the window and all its ancestors are mapped, so one inside an
        // unmapped frame is passed over.
        if (!State || State->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const Reply Geometry(xcb_get_geometry_reply(Connection, xcb_get_geometry(Connection, Window), nullptr),
                             &std::free);
        // The geometry's own position is relative to the parent, which may be the frame, so the
        // client's origin is translated to the root window instead.
        const Reply Place(xcb_translate_coordinates_reply(
                              Connection, xcb_translate_coordinates(Connection, Window, Root, 0, 0), nullptr),
                          &std::free);
        const auto *Size = static_cast<xcb_get_geometry_reply_t *>(Geometry.get());
        const auto *Where = static_cast<xcb_translate_coordinates_reply_t *>(Place.get());
        if (!Size || !Where) continue;
        // Widened first, as two 16-bit sides can multiply past an int. Of equal areas the first
        // stays.
        if (const long long Area = static_cast<long long>(Size->width) * Size->height; Area > Largest) {
            Largest = Area;
            // Left, right, top, bottom; none before the window manager framed it.
            std::vector<std::uint32_t> Border = Cardinals(Connection, Window, Extents, XCB_ATOM_CARDINAL);
            // Missing extents become 0. A client of 800x600 at (105, 130) with extents 5, 5, 30, 5
            // gives the frame (100, 100), 810x635.
            Border.resize(4, 0);
            Frame = {Where->dst_x - static_cast<int>(Border[0]), Where->dst_y - static_cast<int>(Border[2]),
                     Size->width + static_cast<int>(Border[0] + Border[1]),
                     Size->height + static_cast<int>(Border[2] + Border[3])};
        }
    }
    if (Largest == 0) return false;
    // In Qt's pixels, which a scale factor makes larger than the screen's.
    if (const QScreen *Screen = QGuiApplication::primaryScreen(); Screen && Screen->devicePixelRatio() != 1.0) {
        // With a ratio of 2, that frame becomes (50, 50), 405x318.
        const qreal Ratio = Screen->devicePixelRatio();
        Frame = {qRound(Frame.Left / Ratio), qRound(Frame.Top / Ratio), qRound(Frame.Width / Ratio),
                 qRound(Frame.Height / Ratio)};
    }
    return true;
}
