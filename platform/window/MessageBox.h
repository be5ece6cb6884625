// Modal message box for problems the user must see.
#pragma once

#include <string>

/// Icons, with the values the callers use.
enum MessageBoxIcon : unsigned { MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30 };

/// Shows text under caption with an OK button and returns once it is
/// dismissed. Without a display the text goes to standard error only, so
/// nothing ever waits for a click that can't come.
void showMessageBox(const std::string& text, const std::string& caption, unsigned icon);
