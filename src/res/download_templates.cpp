/*
 * Lays out the download wizard's frame and its three pages as data. Each template is built on the
 * first call of its function, and later calls return the same object. The frame takes its controls
 * from WizardFrameControls and the pages go through WizardPageTemplate, with Title, ValueEdit and
 * Art making the controls that recur. Bounds are x, y, width and height in dialog units.
 */
#include "res/download_templates.h"

#include "res/shell_templates.h"
#include "res/wizard_frame.h"

namespace vq::res {

namespace {

using ui::ControlKind;

// A value the program shows and the keyboard never changes.
ui::ControlTemplate ValueEdit(int id, ui::Rect bounds) {
  return {ControlKind::Edit, id, "", bounds, ui::cs::ReadOnly | ui::cs::AutoHScroll};
}

ui::ControlTemplate Title(const char* text) {
  return {ControlKind::Static, kIdcDownloadTitle, text, {7, 7, 200, 12}, ui::cs::Bold};
}

// Pictures are drawn 1:1 (160 x 120 pixels: 107 x 74 dialog units).
ui::ControlTemplate Art(int bitmap, int x, int y) {
  // Width and height are left at 0, so the layout itself must keep 107 x 74 units free at x, y.
  // The figures follow from a base unit of 6 x 13 pixels: 160 * 4 / 6 is about 107 and 120 * 8 /
  // 13 about 74.
  return {.Kind = ControlKind::Picture, .Bounds = {x, y, 0, 0}, .Picture = bitmap};
}

}  // namespace

// The size comes from the shared wizard constants and the controls from the shared frame, so a
// change to either belongs there and not in this template.
const ui::DialogTemplate& DownloadMainTemplate() {
  static const ui::DialogTemplate t{
      .Id = kIddDownloadMain,
      .Caption = "VQ-VELKOR9: Firmware Download Wizard",
      .Width = kWizardWidth,
      .Height = kWizardHeight,
      .Style = ui::ds::Caption | ui::ds::SysMenu | ui::ds::ModalFrame,
      .Controls = WizardFrameControls("Cancel", 0, 1039),
      .Icon = kIdrMainFrame};
  return t;
}

const ui::DialogTemplate& DownloadSub1Template() {
  // The combo boxes' height of 60 runs over the rows beneath: the device list starts at 85 and
  // would end at 145, past the version row at 102. As in Win32 dialog templates, that height takes
  // in the dropped list.
  static const ui::DialogTemplate t = WizardPageTemplate(
      kIddDownloadSub1,
      {
          Title("Step1 : Cable Connection"),
          {ControlKind::GroupBox, -1, "Connection Port", {7, 24, 286, 40}},
          {ControlKind::Static, -1, "Port:", {17, 41, 24, 8}},
          {ControlKind::ComboBox, kIdcDownloadLinkList, "", {45, 39, 90, 60}},
          {ControlKind::PushButton, kIdcDownloadReconnect, "Reconnect (TCP/IP)", {145, 38, 80, 14}},
          {ControlKind::GroupBox, -1, "Connected Devices", {7, 70, 286, 52}},
          {ControlKind::Static, -1, "Device Name:", {17, 87, 76, 8}},
          {ControlKind::ComboBox, kIdcDownloadDeviceName, "", {95, 85, 188, 60}},
          {ControlKind::Static, -1, "Bootloader Version : ", {17, 104, 76, 8}},
          ValueEdit(kIdcDownloadBootVersion, {95, 102, 188, 12}),
          {ControlKind::Static, -1, "Note : Choose connection port", {7, 130, 200, 8}},
          Art(kIdbDownloadConnection, 96, 150),
      });
  return t;
}

const ui::DialogTemplate& DownloadSub2Template() {
  // Both info boxes space their rows 13 units apart (33, 46, 59 and 143, 156, 169), with each
  // label 2 units below the top of its edit. The lower box ends at 7 + 178 = 185, which leaves
  // room for the picture at 189. The path is a ValueEdit, so it cannot be typed in.
  static const ui::DialogTemplate t = WizardPageTemplate(
      kIddDownloadSub2,
      {
          Title("Step2 : Firmware File Open"),
          {ControlKind::GroupBox, -1, "Current Device Firmware Info", {7, 22, 286, 50}},
          {ControlKind::Static, -1, "Device Name:", {17, 35, 76, 8}},
          ValueEdit(kIdcDownloadCurrentName, {95, 33, 188, 12}),
          {ControlKind::Static, -1, "Firmware Version:", {17, 48, 76, 8}},
          ValueEdit(kIdcDownloadCurrentVersion, {95, 46, 188, 12}),
          {ControlKind::Static, -1, "Released Date:", {17, 61, 76, 8}},
          ValueEdit(kIdcDownloadCurrentDate, {95, 59, 188, 12}),
          {ControlKind::GroupBox, -1, "File Open", {7, 76, 286, 52}},
          {ControlKind::CheckBox, kIdcDownloadAutoUpdate, "  Auto Update : ", {17, 90, 72, 10}},
          ValueEdit(kIdcDownloadFetchStatus, {95, 89, 188, 12}),
          ValueEdit(kIdcDownloadImagePath, {17, 108, 206, 12}),
          {ControlKind::PushButton, kIdcDownloadOpen, "Open", {233, 107, 50, 14}},
          {ControlKind::GroupBox, -1, "New Firmware Info", {7, 132, 178, 50}},
          {ControlKind::Static, -1, "Device Name:", {14, 145, 60, 8}},
          ValueEdit(kIdcDownloadNewName, {76, 143, 102, 12}),
          {ControlKind::Static, -1, "Firmware Version:", {14, 158, 60, 8}},
          ValueEdit(kIdcDownloadNewVersion, {76, 156, 102, 12}),
          {ControlKind::Static, -1, "Released Date:", {14, 171, 60, 8}},
          ValueEdit(kIdcDownloadNewDate, {76, 169, 102, 12}),
          Art(kIdbDownloadFile, 189, 132),
      });
  return t;
}

const ui::DialogTemplate& DownloadSub3Template() {
  // The log lies inside its group box: it ends at 14 + 164 = 178 across and 70 + 152 = 222 down,
  // against the box's 185 and 228. Widening the box would run it into the picture at 189.
  static const ui::DialogTemplate t = WizardPageTemplate(
      kIddDownloadSub3,
      {
          Title("Last Step : Firmware Download"),
          {ControlKind::GroupBox, -1, "Firmware Download Progress", {7, 22, 286, 32}},
          {ControlKind::Progress, kIdcDownloadProgress, "", {17, 35, 266, 12}},
          {ControlKind::GroupBox, -1, "Firmware Download Status", {7, 58, 178, 170}},
          {ControlKind::MultiEdit, kIdcDownloadLog, "", {14, 70, 164, 152}, ui::cs::ReadOnly | ui::cs::VScroll},
          Art(kIdbDownloadProgress, 189, 106),
      });
  return t;
}

}  // namespace vq::res
