#pragma once
// The frame both wizards share: the page placeholder, the four buttons and the status line.

#include <vector>

#include "ui/dialog_template.h"

namespace vq::res {

// Every wizard page has this size, in dialog units; the wizards place it at the placeholder 1003.
inline constexpr int kWizardPageWidth = 300;
inline constexpr int kWizardPageHeight = 234;
inline constexpr int kWizardWidth = kWizardPageWidth;
inline constexpr int kWizardHeight = 274;
// The hidden frame whose top-left corner is where every page goes.
inline constexpr int kIdcPagePlaceholder = 1003;

// The controls of a wizard's frame. cancelText names the command 2 button; finishStyle is Finish's
// style (the setup wizard hides it); statusId is the wizard's status line.
std::vector<ui::ControlTemplate> WizardFrameControls(const char* cancelText, std::uint32_t finishStyle,
                                                     int statusId);

// An empty page template of the common size: a child dialog that starts hidden and disabled.
ui::DialogTemplate WizardPageTemplate(int id, std::vector<ui::ControlTemplate> controls = {});

}  // namespace vq::res
