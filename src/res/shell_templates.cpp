/*
 * Holds the dialogs of the program's shell as templates, built once on first use and returned by
 * reference, and looks up its fixed texts by id. The version number is written out in both the
 * About text and the main menu's caption, so the two have to be changed together.
 */
#include "res/shell_templates.h"

#include "ui/message.h"

namespace vq::res {

using ui::ControlKind;
namespace cs = ui::cs;
namespace ds = ui::ds;

const ui::DialogTemplate& AboutBoxTemplate() {
  static const ui::DialogTemplate t{
      .Id = kIddAboutBox,
      .Caption = "About VQ-VELKOR9 Device Manager",
      .Width = 235,
      .Height = 55,
      .Style = ds::Caption | ds::SysMenu | ds::ModalFrame,
      .Controls = {{ControlKind::Picture, -1, "", {11, 17, 21, 20}, 0, kIdrMainFrame},
                   {ControlKind::Static, -1, "VQ-VELKOR9 Device Manager Ver1.02", {40, 10, 130, 8}},
                   {ControlKind::Static, -1, "Firmware download and setup tool", {40, 25, 135, 8}},
                   {ControlKind::PushButton, ui::IDOK, "OK", {178, 7, 50, 14}, cs::Default}},
      .Icon = kIdrMainFrame};
  return t;
}

// The buttons are 41 high and start at y 7, 56 and 105, so 8 units lie between them. The last ends
// at 146, and the dialog's height of 153 leaves the same margin of 7 below as above; a fourth
// button would need 49 units more.
const ui::DialogTemplate& MainMenuTemplate() {
  static const ui::DialogTemplate t{
      .Id = kIddMainMenu,
      .Caption = "VQ-VELKOR9 Device Manager Ver1.02",
      .Width = 253,
      .Height = 153,
      .Style = ds::Caption | ds::SysMenu | ds::MinimizeBox | ds::ModalFrame,
      .Controls = {{ControlKind::PictureButton, 1000, "Firmware Download", {7, 7, 239, 41}, 0, 136, 146},
                   {ControlKind::PictureButton, 1001, "Setup", {7, 56, 239, 41}, 0, 147, 148},
                   {ControlKind::PictureButton, 1002, "Support", {7, 105, 239, 41}, 0, 159, 160}},
      .Icon = kIdrMainFrame};
  return t;
}

const ui::DialogTemplate& SupportTemplate() {
  // The two pictures (491 x 121 and 271 x 183 pixels) have no size here: they show at their own.
  static const ui::DialogTemplate t{
      .Id = kIddSupport,
      .Caption = "Support - Contact Us",
      .Width = 341,
      .Height = 255,
      .Style = ds::Caption | ds::SysMenu | ds::ModalFrame,
      .Controls = {{ControlKind::Picture, -1, "", {7, 7, 0, 0}, 0, 173},
                   {ControlKind::Picture, -1, "", {7, 103, 0, 0}, 0, 174},
                   {ControlKind::Frame, -1, "", {243, 52, 20, 20}, cs::BlackFrame},
                   {ControlKind::PushButton, ui::IDOK, "Thank You!", {135, 233, 50, 14}, cs::Default}},
      .Icon = kIdrMainFrame};
  return t;
}

// An unknown id gives an empty string and no error, so a caller that needs a text has to check for
// it. The & marks the letter after it as the menu item's access key.
std::string ResString(int id) {
  switch (id) {
    case kIdsAboutBox:
      return "&About VQ-VELKOR9 Device Manager";
    case kIdsSocketsInitFailed:
      return "Windows sockets initialization failed.";
    default:
      return {};
  }
}

}  // namespace vq::res
