/*
 * Accepts only http or https addresses that have something after the scheme and contain no blanks
 * or control characters, and starts xdg-open with such an address.
 */
#include "platform/gui/OpenUrl.h"

#include <algorithm>
#include <cctype>

#include "platform/gui/ChildProcess.h"

namespace VSTGUI {

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // Characters are cast to unsigned char because tolower takes only unsigned char
               // values or EOF.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

bool isOpenableUrl(const std::string& url) {
    size_t hostStart = 0;
    if (startsWithNoCase(url, "https://"))
        hostStart = 8;
    else if (startsWithNoCase(url, "http://"))
        hostStart = 7;
    else
        return false;
    if (url.size() == hostStart)
        return false;
    // No blanks or control characters: an address is one token.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool openUrl(const std::string& url) {
    if (!isOpenableUrl(url))
        return false;
    // The checked address begins with its scheme, so the opener cannot read it as an option.
    return ChildProcess::start({"xdg-open", url});
}

} // namespace VSTGUI
