#pragma once

#include <string>

namespace VSTGUI {

// Opens a web address in the user's browser (xdg-open). Only http and https
// addresses are opened; anything else (a file, a command-line option, a
// blank) opens nothing. True when the opener was started.
bool openUrl(const std::string& url);

// True for the addresses openUrl accepts.
bool isOpenableUrl(const std::string& url);

} // namespace VSTGUI
