// Test helper: a key pressed in one window without pressing it at the X server.
#pragma once

namespace testing_tools
{

/// Sends Return, pressed and let go, to `window` on the display of DISPLAY, as events that only
/// that window receives. A key pressed through the server (xdotool's XTEST, which it uses when
/// the window has the focus) stays held there when the window goes away between the press and
/// the release; the server then repeats it into every window that takes the focus next. False
/// when the display or the window can't be reached.
bool sendReturn(unsigned long window);

} // namespace testing_tools
