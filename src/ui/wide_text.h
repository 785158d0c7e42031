#pragma once
// Text at the Windows boundary: the program keeps UTF-8 inside and hands UTF-16 to every W call.
// Only the *_win32.cpp files use these; the code above the seams never sees a wide string.

#include <string>
#include <string_view>

namespace ui {

// Invalid UTF-8 becomes U+FFFD, never a truncated string.
std::wstring Widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The system's own words for an error code (GetLastError), without the closing full stop, to follow a
// colon; "error N" when the system has none.
std::string SystemErrorText(unsigned long error);

}  // namespace ui
