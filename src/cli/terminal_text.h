#pragma once
// Text from devices, file names and dialogs, made safe to print on a terminal line.

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

// Control characters written as visible escapes (\n, \r, \t, \e, \xNN, \u0085; a backslash as \\),
// so a value can never split its line or move the cursor. Everything else is kept byte for byte.
std::string EscapeControls(std::string_view text);

// The columns a UTF-8 text takes on a terminal: one per character, not per byte.
std::size_t DisplayWidth(std::string_view text);

}  // namespace vq
