/*
 * Starts the sockets, then hands the main menu to the modal loop and keeps only its window id and
 * About text.
 */
#include "shell/reduvov_app.h"

#include <memory>

#include "res/shell_templates.h"
#include "ui/services.h"

namespace vq {

CVAReduvovApp::CVAReduvovApp(MainMenuActions actions, SocketStartup startSockets)
    : Actions_(std::move(actions)), StartSockets_(std::move(startSockets)) {}

bool CVAReduvovApp::InitInstance(std::function<void()> onEnd) {
  if (StartSockets_ && !StartSockets_()) {
    ui::ShowMessageBox(nullptr, res::ResString(res::kIdsSocketsInitFailed), "VQ-VELKOR9 Device Manager");
    return false;
  }
  auto menu = std::make_unique<CVAReduvovDlg>(std::move(Actions_));
  // Taken before the move below empties menu; the id is read through it once the window is open.
  CVAReduvovDlg* shown = menu.get();
  AboutText_ = shown->AboutItemText();
  ui::OpenModal(nullptr, std::move(menu), [this, end = std::move(onEnd)](int) {
    // Cleared first, so end already sees no main window.
    MainWindow_ = 0;
    if (end) end();
  });
  MainWindow_ = shown->Id();
  return true;
}

}  // namespace vq
