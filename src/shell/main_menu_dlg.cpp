#include "shell/main_menu_dlg.h"

#include "res/shell_templates.h"
#include "shell/about_dlg.h"
#include "shell/support_dlg.h"

namespace vq {

CVAReduvovDlg::CVAReduvovDlg(MainMenuActions actions, std::string aboutText)
    : Dialog(res::MainMenuTemplate()), Actions_(std::move(actions)), AboutText_(std::move(aboutText)) {}

CVAReduvovDlg::CVAReduvovDlg(MainMenuActions actions)
    : CVAReduvovDlg(std::move(actions), res::ResString(res::kIdsAboutBox)) {}

void CVAReduvovDlg::Open(std::unique_ptr<ui::Dialog> dialog) {
  // The result of every window opened here is of no use to the menu.
  if (dialog) ui::OpenModal(this, std::move(dialog));
}

void CVAReduvovDlg::OnCommand(int controlId, ui::Notify code) {
  if (code == ui::Notify::Clicked) {
    switch (controlId) {
      case 1000:
        if (Actions_.MakeDownloadWizard) Open(Actions_.MakeDownloadWizard());
        return;
      case 1001:
        if (Actions_.MakeSetupWizard) Open(Actions_.MakeSetupWizard());
        return;
      case 1002:
        Open(std::make_unique<CSupportDlg>());
        return;
      default:
        break;
    }
  }
  Dialog::OnCommand(controlId, code);
}

void CVAReduvovDlg::OnSysCommand(std::uintptr_t id) {
  if ((id & 0xFFF0) == kIdmAbout) {
    // Only while the menu is usable and it has the item, as with a real system menu.
    if (IsEnabled() && !AboutText_.empty()) Open(std::make_unique<CAboutDlg>());
    return;
  }
  Dialog::OnSysCommand(id);
}

bool CVAReduvovDlg::PreTranslateMessage(ui::Message& message) {
  // F1 on the menu itself is the About item; keys of the windows it owns pass by untouched.
  if (message.Id == ui::WM_KEYDOWN && message.WParam == ui::VK_F1 && message.Target == Id()) {
    SysCommand(kIdmAbout);
    return true;
  }
  return Dialog::PreTranslateMessage(message);
}

}  // namespace vq
