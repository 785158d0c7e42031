/*
 * Builds the parts both wizards share: the list of frame controls for the wizard window, and the
 * template for a page that fits the frame's placeholder.
 */
#include "res/wizard_frame.h"

#include "ui/message.h"

namespace vq::res {

std::vector<ui::ControlTemplate> WizardFrameControls(const char* cancelText, std::uint32_t finishStyle,
                                                     int statusId) {
  using ui::ControlKind;
  // The buttons start at 234 + 6 = 240 and the status line at 260, ending at 268 within
  // kWizardHeight. That height is a fixed 274, so a taller page needs it raised as well.
  const int buttons = kWizardPageHeight + 6;
  const int status = buttons + 20;
  return {
      {ControlKind::Frame, kIdcPagePlaceholder, "", {0, 0, kWizardPageWidth, kWizardPageHeight}, ui::cs::Hidden},
      {ControlKind::PushButton, 12323, "< Back", {79, buttons, 50, 14}},
      {ControlKind::PushButton, 12324, "Next >", {129, buttons, 50, 14}, ui::cs::Default},
      {ControlKind::PushButton, 12325, "Finish", {186, buttons, 50, 14}, finishStyle},
      {ControlKind::PushButton, ui::IDCANCEL, cancelText, {243, buttons, 50, 14}},
      {ControlKind::Static, -1, "Status : ", {7, status, 30, 8}},
      {ControlKind::Static, statusId, "", {37, status, 256, 8}},
  };
}

ui::DialogTemplate WizardPageTemplate(int id, std::vector<ui::ControlTemplate> controls) {
  return {.Id = id,
          .Width = kWizardPageWidth,
          .Height = kWizardPageHeight,
          .Style = ui::ds::Child | ui::ds::Disabled,
          .Controls = std::move(controls)};
}

}  // namespace vq::res
