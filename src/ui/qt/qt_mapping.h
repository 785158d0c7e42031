#pragma once
// Pure mappings between the framework's terms and Qt's: window decorations, keys, texts.

#include <Qt>
#include <QString>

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

}  // namespace ui::qt
