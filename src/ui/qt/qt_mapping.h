#pragma once
// Pure mappings between the framework's terms and Qt's: window decorations, keys, texts.

#include <Qt>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ui::qt {

// Window flags of a top-level dialog from its template style: title bar, system menu (close box),
// minimise box; never a maximise box.
Qt::WindowFlags WindowFlagsFor(std::uint32_t dialogStyle);

// The framework's virtual key of a Qt key (Backtab is Tab with Shift), or none for keys it does not name.
struct VirtualKey {
  std::uintptr_t Key = 0;
  bool Shift = false;
};
std::optional<VirtualKey> VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// A static text as a label shows it: "&&" is an ampersand, a single "&" marks a mnemonic and is not drawn.
QString LabelText(const std::string& text);

// Multi-line edit text: the model keeps "\r\n" line ends, the widget "\n".
QString ToWidgetLines(const std::string& text);
std::string ToModelLines(const QString& text);

// Positions in a multi-line edit: the model counts UTF-8 bytes of its text, the widget UTF-16 units of
// ToWidgetLines(text), where a line end is one unit. WidgetOffset of a byte offset inside a line end
// or a character is the position after it; ModelOffset of a position past the end is the text's size.
int WidgetOffset(const std::string& modelText, std::size_t byteOffset);
std::size_t ModelOffset(const std::string& modelText, int widgetOffset);

}  // namespace ui::qt
