#pragma once
// The main menu: three picture buttons, "Firmware Download", "Setup" and "Support", each opening one
// modal window; an About item in the system menu (and F1). Ending it ends the program.
//
// The shell knows nothing of the two wizards: whoever starts the program hands in how to build them,
// so the dependencies keep pointing from the wizards to the shell.

#include <functional>
#include <memory>
#include <string>

#include "ui/window.h"

namespace vq {

inline constexpr int kIdmAbout = 16;  // system command of the About item

struct MainMenuActions {
  // Each builds a fresh wizard with its pages; the menu opens it modally and forgets it.
  std::function<std::unique_ptr<ui::Dialog>()> MakeDownloadWizard;
  std::function<std::unique_ptr<ui::Dialog>()> MakeSetupWizard;
};

class CVAReduvovDlg : public ui::Dialog {
 public:
  // aboutText is the About item's text; empty: no item.
  explicit CVAReduvovDlg(MainMenuActions actions, std::string aboutText);
  explicit CVAReduvovDlg(MainMenuActions actions);
  ~CVAReduvovDlg() override { Destroy(); }

  // The About item as the front should offer it, or an empty text when there is none.
  const std::string& AboutItemText() const { return AboutText_; }

  bool PreTranslateMessage(ui::Message& message) override;

 protected:
  void OnCommand(int controlId, ui::Notify code) override;
  void OnSysCommand(std::uintptr_t id) override;

 private:
  void Open(std::unique_ptr<ui::Dialog> dialog);

  MainMenuActions Actions_;
  std::string AboutText_;
};

}  // namespace vq
