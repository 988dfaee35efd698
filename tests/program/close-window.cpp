// Asks an X window to close, as a window manager's close button does
// (WM_DELETE_WINDOW), for tests that run the program under Xvfb with no window
// manager. Usage: close-window WINDOW-ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: close-window WINDOW-ID\n");
        return 2;
    }
    Display *Connection = XOpenDisplay(nullptr);
    if (!Connection) {
        std::fprintf(stderr, "close-window: cannot open the display\n");
        return 1;
    }
    XEvent Event{};
    Event.xclient.type = ClientMessage;
    Event.xclient.window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    Event.xclient.message_type = XInternAtom(Connection, "WM_PROTOCOLS", False);
    Event.xclient.format = 32;
    Event.xclient.data.l[0] = static_cast<long>(XInternAtom(Connection, "WM_DELETE_WINDOW", False));
    Event.xclient.data.l[1] = CurrentTime;
    XSendEvent(Connection, Event.xclient.window, False, NoEventMask, &Event);
    XCloseDisplay(Connection);
    return 0;
}
