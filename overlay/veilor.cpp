// veilor: makes the running sondrel's window float above the others, half transparent, then
// ends. It finds the window by the class and title sondrel gives it.
#include "overlay/SetAlpha.h"
#include "overlay/Topmost.h"
#include "overlay/WindowLookup.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

volatile std::sig_atomic_t quit = 0;

void my_handler(int)
{
    quit = 1;
}

namespace
{

const char* const className = "DERuv98";
const char* const title = "sondrel";

// A server that goes away still leaves veilor's answer printed and its status 0.
int onConnectionLost(Display*)
{
    std::fflush(stdout);
    std::fputs("veilor: lost the connection to the X display\n", stderr);
    _exit(0);
}

} // namespace

int main()
{
    XSetIOErrorHandler(onConnectionLost);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        std::fputs("veilor: cannot open the X display\n", stderr);
    const Window hwnd = display ? findTopLevelWindow(display, className, title) : None;
    if (hwnd != None) {
        std::signal(SIGINT, my_handler);
        std::printf("Found %s from class %s\n", title, className);
        makeTopmost(display, hwnd);
        SetAlpha(128, hwnd, display);
    } else {
        std::printf("Error cannot find %s from class %s\n", title, className);
    }
    std::fflush(stdout);
    if (display) {
        XSync(display, False);
        XCloseDisplay(display);
    }
    return 0;
}
