/*
 * Converts between the framework's terms and Qt's without keeping any state: style bits to window
 * flags, Qt keys to virtual keys, and text and caret positions between the model's UTF-8 and the
 * widget's UTF-16. LabelText works on the output of ToWidgetLines. WidgetOffset and ModelOffset
 * both walk the model text through StepAt, whose steps have to match what ToWidgetLines produces;
 * change one without the other and carets drift.
 */
#include "ui/qt/qt_mapping.h"

#include <algorithm>

#include "ui/dialog_template.h"
#include "ui/message.h"

namespace ui::qt {

Qt::WindowFlags WindowFlagsFor(std::uint32_t dialogStyle) {
  // CustomizeWindowHint drops Qt's default decorations, so a window gets just the ones added
  // below.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (dialogStyle & ds::Caption) flags |= Qt::WindowTitleHint;
  if (dialogStyle & ds::SysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dialogStyle & ds::MinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  return flags;
}

std::optional<VirtualKey> VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  // Qt's codes for letters and digits equal the virtual keys (Key_A is 0x41), so they pass through
  // unchanged.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return VirtualKey{static_cast<std::uintptr_t>(qtKey), shift};
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return VirtualKey{static_cast<std::uintptr_t>(qtKey), shift};
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
    return VirtualKey{VK_F1 + static_cast<std::uintptr_t>(qtKey - Qt::Key_F1), shift};
  }
  switch (qtKey) {
    case Qt::Key_Tab: return VirtualKey{VK_TAB, shift};
    case Qt::Key_Backtab: return VirtualKey{VK_TAB, true};
    case Qt::Key_Return:
    case Qt::Key_Enter: return VirtualKey{VK_RETURN, shift};
    case Qt::Key_Escape: return VirtualKey{VK_ESCAPE, shift};
    case Qt::Key_Backspace: return VirtualKey{0x08, shift};
    case Qt::Key_Space: return VirtualKey{0x20, shift};
    case Qt::Key_PageUp: return VirtualKey{0x21, shift};
    case Qt::Key_PageDown: return VirtualKey{0x22, shift};
    case Qt::Key_End: return VirtualKey{0x23, shift};
    case Qt::Key_Home: return VirtualKey{0x24, shift};
    case Qt::Key_Left: return VirtualKey{0x25, shift};
    case Qt::Key_Up: return VirtualKey{0x26, shift};
    case Qt::Key_Right: return VirtualKey{0x27, shift};
    case Qt::Key_Down: return VirtualKey{0x28, shift};
    case Qt::Key_Insert: return VirtualKey{0x2D, shift};
    case Qt::Key_Delete: return VirtualKey{0x2E, shift};
    // With no virtual key, QtFront::eventFilter lets the event go on to the widget.
    default: return std::nullopt;
  }
}

QString LabelText(const std::string& text) {
  const QString in = ToWidgetLines(text);
  QString out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == QLatin1Char('&')) {
      // "A && &B" becomes "A & B": the pair yields one ampersand and the second is skipped, while
      // a lone one, even at the end, is dropped.
      if (i + 1 < in.size() && in[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += in[i];
  }
  return out;
}

QString ToWidgetLines(const std::string& text) {
  QString s = QString::fromStdString(text);
  // Pairs go first; otherwise the next replacement would turn each "\r\n" into two line ends.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

std::string ToModelLines(const QString& text) {
  QString s = text;
  s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return s.toStdString();
}

namespace {

// One step through a model text as the widget shows it: the bytes of one line end or character, and
// the UTF-16 units it takes in the widget.
struct Step {
  std::size_t Bytes;
  int Units;
};
Step StepAt(const std::string& text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b == '\r') return {i + 1 < text.size() && text[i + 1] == '\n' ? 2u : 1u, 1};
  // The lead byte alone gives the length: 0xE2 & 0xF0 is 0xE0, so three bytes.
  if ((b & 0xE0) == 0xC0) return {2, 1};
  if ((b & 0xF0) == 0xE0) return {3, 1};
  if ((b & 0xF8) == 0xF0) return {4, 2};  // outside the basic plane: a surrogate pair
  return {1, 1};                          // ASCII, or a stray byte the widget shows as one mark
}

}  // namespace

// For "a\r\nb" and byte 2, the steps reach bytes 1 and 3, giving 2 units.
int WidgetOffset(const std::string& modelText, std::size_t byteOffset) {
  int units = 0;
  for (std::size_t i = 0; i < modelText.size() && i < byteOffset;) {
    const Step step = StepAt(modelText, i);
    i += step.Bytes;
    units += step.Units;
  }
  return units;
}

// A position inside a surrogate pair lands after the whole character; zero or less gives 0.
std::size_t ModelOffset(const std::string& modelText, int widgetOffset) {
  std::size_t i = 0;
  for (int units = 0; i < modelText.size() && units < widgetOffset;) {
    const Step step = StepAt(modelText, i);
    i += step.Bytes;
    units += step.Units;
  }
  // A sequence cut off at the end of the text can step past it.
  return std::min(i, modelText.size());
}

}  // namespace ui::qt
