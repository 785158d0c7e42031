/*
 * Lays out the setup wizard's window and its two pages from the shared parts in wizard_frame: the
 * window takes the frame's controls, and both pages go through WizardPageTemplate, which gives
 * them the common size and a disabled start. Each template is built once on first use and returned
 * by reference. The second page holds nothing but a tab control, over which the settings pages are
 * shown.
 */
#include "res/setup_templates.h"

#include "res/settings_templates.h"
#include "res/shell_templates.h"
#include "res/wizard_frame.h"

namespace vq::res {

// "Done" becomes the caption of the frame's IDCANCEL button, so leaving through it arrives as the
// cancel command. 1038 becomes the id of the status line.
const ui::DialogTemplate& SetupMainTemplate() {
  // The setup wizard ends through "Done"; its Finish button stays hidden.
  static const ui::DialogTemplate t{
      .Id = kIddSetupMain,
      .Caption = "VQ-VELKOR9 Device Setup",
      .Width = kWizardWidth,
      .Height = kWizardHeight,
      .Style = ui::ds::Caption | ui::ds::SysMenu | ui::ds::ModalFrame,
      .Controls = WizardFrameControls("Done", ui::cs::Hidden, 1038),
      .Icon = kIdrMainFrame};
  return t;
}

ui::ControlTemplate CUserEdit(int id, ui::Rect bounds) {
  return {ui::ControlKind::Edit, id, "", bounds, ui::cs::ReadOnly | ui::cs::AutoHScroll};
}

const ui::DialogTemplate& SetupSub1Template() {
  using ui::ControlKind;
  // The limit of 16 characters stands twice, in kSetupNameLimit and in the text of the group
  // title, so change both together. The value rows are 15 units apart, each field starting 2 units
  // above its label to centre the text.
  static const ui::DialogTemplate t = WizardPageTemplate(
      kIddSetupSub1,
      {
          {ControlKind::Static, kIdcSetupTitle, "Step1 : Cable Connection", {7, 7, 200, 12}, ui::cs::Bold},
          {ControlKind::GroupBox, -1, "Connection Port", {7, 24, 286, 50}},
          {ControlKind::ComboBox, kIdcSetupPortList, "", {17, 38, 100, 60}},
          {ControlKind::PushButton, kIdcSetupReconnect, "Reconnect (TCP/IP)", {127, 37, 80, 14}},
          {ControlKind::Static, -1, "Note : Choose connection port first", {17, 58, 200, 8}},
          {ControlKind::GroupBox, -1, "Connected Devices", {7, 80, 286, 94}},
          {ControlKind::Static, -1, "Device Name:", {17, 95, 76, 8}},
          CUserEdit(kIdcSetupDeviceName, {95, 93, 188, 12}),
          {ControlKind::Static, -1, "Bootloader Version:", {17, 110, 76, 8}},
          CUserEdit(kIdcSetupBootVersion, {95, 108, 188, 12}),
          {ControlKind::Static, -1, "Firmware Version:", {17, 125, 76, 8}},
          CUserEdit(kIdcSetupAppVersion, {95, 123, 188, 12}),
          {ControlKind::Static, -1, "FPGA Version : ", {17, 140, 76, 8}},
          CUserEdit(kIdcSetupFpgaVersion, {95, 138, 188, 12}),
          {ControlKind::Static, -1, "Released Date:", {17, 155, 76, 8}},
          CUserEdit(kIdcSetupReleaseDate, {95, 153, 188, 12}),
          {ControlKind::GroupBox, -1, "Change Unit Name (Max 16 Chars)", {7, 180, 286, 34}},
          {.Kind = ControlKind::Edit,
           .Id = kIdcSetupNewName,
           .Bounds = {17, 194, 160, 12},
           .Style = ui::cs::AutoHScroll,
           .TextLimit = kSetupNameLimit},
          {ControlKind::PushButton, kIdcSetupApply, "Apply", {190, 193, 50, 14}},
      });
  return t;
}

const ui::DialogTemplate& SetupSub2Template() {
  // The page is the tab control 1034 with a margin of 7 all round.
  static const ui::DialogTemplate t =
      WizardPageTemplate(kIddSetupSub2, {{ui::ControlKind::Tab, kIdcSettingsTab, "", {7, 7, 286, 220}}});
  return t;
}

}  // namespace vq::res
