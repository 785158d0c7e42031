#pragma once
// Text from devices, file names and dialogs, made safe to print on a terminal line.

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

// Control characters written as visible escapes (\n, \r, \t, \e, \xNN, \u0085; a backslash as \\),
// so a value can never split its line or move the cursor: C0 controls and DEL, the C1 controls
// U+0080..U+009F, and every byte that is not part of well-formed UTF-8 (as \xNN: a lone 0x9B, an
// overlong form, a surrogate, a sequence cut short). Well-formed UTF-8 text is kept byte for byte.
std::string EscapeControls(std::string_view text);

// A text of several lines, as a person reads it: each line break ("\n", or "\r\n") stays a line break
// ("\n"), and within the lines everything is escaped as above, a lone "\r" too (it would let the rest
// of a line overwrite what came before it).
std::string EscapeLines(std::string_view text);

// A JSON text as dumped with its UTF-8 kept (well-formed, its C0 controls escaped already), with the
// C1 controls U+0080..U+009F escaped too (\u0085): JSON allows them raw, but a terminal showing the
// line may take them for control sequences (U+009B opens one).
std::string EscapeC1InJson(std::string_view json);

// The columns a UTF-8 text takes on a terminal: one per character, not per byte.
std::size_t DisplayWidth(std::string_view text);

// The text cut to width columns, or filled with spaces up to width columns.
std::string FitToWidth(const std::string& text, std::size_t width);
std::string PadTo(const std::string& text, std::size_t width);

}  // namespace vq
