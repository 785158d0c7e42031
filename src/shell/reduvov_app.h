#pragma once
// The application object: the socket start-up, then the main menu as the one modal window of the
// program. When the menu ends, the program ends.

#include <functional>
#include <string>

#include "shell/main_menu_dlg.h"
#include "shell/socket_startup.h"

namespace vq {

class CVAReduvovApp {
 public:
  using SocketStartup = std::function<bool()>;
  explicit CVAReduvovApp(MainMenuActions actions, SocketStartup startSockets = StartSockets);

  // Runs the start-up and opens the main menu modally; onEnd runs once the menu has ended.
  // False, after a message box, when the sockets cannot be started: nothing is opened then.
  bool InitInstance(std::function<void()> onEnd);

  // The main menu while it exists (0 before and after), and the text of its About item.
  ui::WindowId MainWindow() const { return MainWindow_; }
  const std::string& AboutItemText() const { return AboutText_; }

 private:
  MainMenuActions Actions_;
  SocketStartup StartSockets_;
  ui::WindowId MainWindow_ = 0;
  std::string AboutText_;
};

}  // namespace vq
