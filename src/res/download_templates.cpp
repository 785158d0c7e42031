#include "res/download_templates.h"

#include "res/shell_templates.h"
#include "res/wizard_frame.h"

namespace vq::res {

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
  static const ui::DialogTemplate t = WizardPageTemplate(kIddDownloadSub1);
  return t;
}

const ui::DialogTemplate& DownloadSub2Template() {
  static const ui::DialogTemplate t = WizardPageTemplate(kIddDownloadSub2);
  return t;
}

const ui::DialogTemplate& DownloadSub3Template() {
  static const ui::DialogTemplate t = WizardPageTemplate(kIddDownloadSub3);
  return t;
}

}  // namespace vq::res
