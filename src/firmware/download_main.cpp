#include "firmware/download_main.h"

#include "firmware/download_pages.h"
#include "res/download_templates.h"
#include "res/wizard_frame.h"

namespace vq {

CDownloadMain::CDownloadMain() : CWizardDialog(res::DownloadMainTemplate()) {}

std::unique_ptr<CDownloadMain> CDownloadMain::Make() {
  auto wizard = std::make_unique<CDownloadMain>();
  wizard->AddPage(std::make_unique<CDownloadSub1>(), res::kIddDownloadSub1);
  wizard->AddPage(std::make_unique<CDownloadSub2>(), res::kIddDownloadSub2);
  wizard->AddPage(std::make_unique<CDownloadSub3>(), res::kIddDownloadSub3);
  return wizard;
}

bool CDownloadMain::OnInitDialog() {
  SetPlaceholderID(res::kIdcPagePlaceholder);
  if (!CWizardDialog::OnInitDialog()) return false;
  // Until the controller decides when the unit allows it, the pages can be walked freely.
  EnableNext(true);
  return true;
}

void CDownloadMain::OnCommand(int controlId, ui::Notify code) {
  // Cancel ends the wizard the same way as Finish.
  if (code == ui::Notify::Clicked && (controlId == ui::IDCANCEL || controlId == kWizardFinishId)) {
    FinishWizard();
    return;
  }
  CWizardDialog::OnCommand(controlId, code);
}

}  // namespace vq
