#include "setup/setup_main.h"

#include <algorithm>

#include "setup/setup_pages.h"
#include "res/setup_templates.h"
#include "res/wizard_frame.h"

namespace vq {

std::vector<std::string> SetupSerialPaths(const std::vector<std::string>& givenPorts) {
  std::vector<std::string> paths;
  const auto add = [&paths](const std::string& path) {
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  };
  for (const std::string& path : givenPorts) add(path);
  for (const char* stem : {"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS"}) {
    for (int i = 0; i < 10; ++i) add(stem + std::to_string(i));
  }
  return paths;
}

CSetupMain::CSetupMain() : CWizardDialog(res::SetupMainTemplate()) {}

std::unique_ptr<CSetupMain> CSetupMain::Make(const std::vector<std::string>& givenPorts) {
  auto wizard = std::make_unique<CSetupMain>();
  wizard->SetGivenPorts(givenPorts);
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
