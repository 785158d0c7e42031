#include "setup/setup_main.h"

#include "setup/setup_pages.h"
#include "res/setup_templates.h"
#include "res/wizard_frame.h"

namespace vq {

CSetupMain::CSetupMain() : CWizardDialog(res::SetupMainTemplate()) {}

std::unique_ptr<CSetupMain> CSetupMain::Make() {
  auto wizard = std::make_unique<CSetupMain>();
  wizard->AddPage(std::make_unique<CSetupSub1>(), res::kIddSetupSub1);
  wizard->AddPage(std::make_unique<CSetupSub2>(), res::kIddSetupSub2);
  return wizard;
}

bool CSetupMain::OnInitDialog() {
  SetPlaceholderID(res::kIdcPagePlaceholder);
  if (!CWizardDialog::OnInitDialog()) return false;
  // Until the controller decides when the unit allows it, the pages can be walked freely.
  EnableNext(true);
  return true;
}

void CSetupMain::OnCommand(int controlId, ui::Notify code) {
  // "Done" (command 2) ends the wizard the same way as Finish.
  if (code == ui::Notify::Clicked && (controlId == ui::IDCANCEL || controlId == kWizardFinishId)) {
    FinishWizard();
    return;
  }
  CWizardDialog::OnCommand(controlId, code);
}

}  // namespace vq
