// Test tool: hands a payload to a window with the window layer's sender.
//
//   handoff_send WINDOW DWDATA TIMEOUT_MS BYTES
//     BYTES is sent as given, with \0 and \\ escapes decoded (\0 is a zero byte)
//
// Exit status: 0 when the window's procedure took the payload, 1 when it did not.
#include "platform/window/NativeWindow.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    std::string bytes;
    for (const char* p = argv[4]; *p; ++p) {
        if (*p == '\\' && p[1] == '0') {
            bytes += '\0';
            ++p;
        } else if (*p == '\\' && p[1] == '\\') {
            bytes += '\\';
            ++p;
        } else {
            bytes += *p;
        }
    }
    NativeWindowHandle window = std::strtoul(argv[1], nullptr, 0);
    bool taken = sendHandOff(window, std::strtoul(argv[2], nullptr, 0), bytes.data(),
                             std::uint32_t(bytes.size()), unsigned(std::atoi(argv[3])));
    return taken ? 0 : 1;
}
