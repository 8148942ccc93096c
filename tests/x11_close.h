// Asking a window to close as a window manager does for its close button.
#pragma once

#include <string>

// Sends WM_DELETE_WINDOW to the window with that id on display; false with
// the reason in *why when it cannot be sent.
bool send_close_request(const std::string &display, unsigned long window, std::string *why);
