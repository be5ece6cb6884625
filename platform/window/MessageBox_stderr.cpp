// Message box without a window system: the text on standard error.
#include "platform/window/MessageBox.h"

#include <iostream>

void showMessageBox(const std::string& text, const std::string& caption, unsigned)
{
    std::cerr << caption << ": " << text << std::endl;
}
