#pragma once
// Dialog templates: a dialog and its controls as a plain C++ table, sizes and positions in dialog units.

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct Rect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const Rect&) const = default;
};

enum class ControlKind {
  Static,         // a line of text
  GroupBox,       // a titled frame
  Frame,          // a plain (etched or black) frame; also the wizard's page placeholder
  PushButton,
  PictureButton,  // owner-drawn button showing an up and a pressed picture
  Edit,           // single line
  MultiEdit,      // several lines
  ComboBox,       // drop-down list
  CheckBox,
  RadioButton,
  Tab,            // tab control
  IpAddress,      // four number fields
  Progress,
  Picture,
};

// Style bits of a control.
namespace cs {
inline constexpr std::uint32_t Disabled = 1u << 0;
inline constexpr std::uint32_t Hidden = 1u << 1;
inline constexpr std::uint32_t Default = 1u << 2;       // the default push button (Enter)
inline constexpr std::uint32_t ReadOnly = 1u << 3;      // edit: shown, but the keyboard never changes it
inline constexpr std::uint32_t AutoHScroll = 1u << 4;
inline constexpr std::uint32_t VScroll = 1u << 5;
inline constexpr std::uint32_t TabsBottom = 1u << 6;    // tab control with its tabs along the bottom
inline constexpr std::uint32_t Bold = 1u << 7;          // drawn in the dialog's bold title font
inline constexpr std::uint32_t BlackFrame = 1u << 8;
inline constexpr std::uint32_t Center = 1u << 9;
inline constexpr std::uint32_t Right = 1u << 10;
inline constexpr std::uint32_t Number = 1u << 11;       // edit: digits only
inline constexpr std::uint32_t Group = 1u << 12;        // first radio button of a group
inline constexpr std::uint32_t NoTabStop = 1u << 13;
}  // namespace cs

// Style bits of a dialog.
namespace ds {
inline constexpr std::uint32_t Child = 1u << 0;        // a page inside another dialog
inline constexpr std::uint32_t Visible = 1u << 1;
inline constexpr std::uint32_t Disabled = 1u << 2;
inline constexpr std::uint32_t Caption = 1u << 3;      // title bar
inline constexpr std::uint32_t SysMenu = 1u << 4;
inline constexpr std::uint32_t MinimizeBox = 1u << 5;
inline constexpr std::uint32_t ModalFrame = 1u << 6;
}  // namespace ds

struct ControlTemplate {
  ControlKind Kind = ControlKind::Static;
  int Id = -1;  // -1: a control nobody addresses (labels, frames)
  std::string Text;
  Rect Bounds;
  std::uint32_t Style = 0;
  int Picture = 0;         // bitmap id: the picture, or a picture button's up picture
  int PictureDown = 0;     // a picture button's pressed picture
  int TextLimit = 0;       // edits: most characters the user may type (0: no limit)
};

struct DialogTemplate {
  int Id = 0;
  std::string Caption;
  int Width = 0, Height = 0;
  std::uint32_t Style = 0;
  std::vector<ControlTemplate> Controls;
  std::string FontFace = "MS Shell Dlg";
  int FontPoints = 8;
  int Icon = 0;  // icon resource of the window, 0 for none
};

}  // namespace ui
