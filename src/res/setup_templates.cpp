#include "res/setup_templates.h"

#include "res/shell_templates.h"
#include "res/wizard_frame.h"

namespace vq::res {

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

const ui::DialogTemplate& SetupSub1Template() {
  static const ui::DialogTemplate t = WizardPageTemplate(kIddSetupSub1);
  return t;
}

const ui::DialogTemplate& SetupSub2Template() {
  // The page is the tab control 1034 with a margin of 7 all round.
  static const ui::DialogTemplate t = WizardPageTemplate(kIddSetupSub2);
  return t;
}

}  // namespace vq::res
