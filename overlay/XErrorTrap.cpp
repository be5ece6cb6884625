#include "overlay/XErrorTrap.h"

namespace
{

// Xlib has one handler per process, so the trap's record is process-wide too.
int firstError = 0;

} // namespace

XErrorTrap::XErrorTrap(Display* display) : display(display), outerError(firstError)
{
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(display, False);
    firstError = 0;
    previous = XSetErrorHandler(record);
}

XErrorTrap::~XErrorTrap()
{
    XSync(display, False);
    XSetErrorHandler(previous);
    // An enclosing trap sees the errors caught here as its own.
    if (outerError != 0)
        firstError = outerError;
}

int XErrorTrap::finish()
{
    XSync(display, False);
    return firstError;
}

int XErrorTrap::record(Display*, XErrorEvent* error)
{
    if (firstError == 0)
        firstError = error->error_code;
    return 0;
}
