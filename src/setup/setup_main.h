#pragma once
// The setup wizard, CSetupMain, with its two pages. For now only its frame: the pages come up empty,
// the user can walk through them and "Done" ends it; the controller fills it in.

#include <memory>
#include <string>
#include <vector>

#include "shell/wizard_dialog.h"

namespace vq {

// The serial device paths the setup wizard tries, in order: the given ones (--port), then the fixed
// ones /dev/ttyUSB0-9, /dev/ttyACM0-9 and /dev/ttyS0-9; each path once.
std::vector<std::string> SetupSerialPaths(const std::vector<std::string>& givenPorts);

class CSetupMain : public CWizardDialog {
 public:
  CSetupMain();

  // A fresh wizard with its pages, ready for ui::OpenModal; the given ports are tried first.
  static std::unique_ptr<CSetupMain> Make(const std::vector<std::string>& givenPorts = {});

  // The paths its search tries in turn; given before the wizard opens.
  void SetGivenPorts(const std::vector<std::string>& paths) { SerialPaths_ = SetupSerialPaths(paths); }
  const std::vector<std::string>& SerialPaths() const { return SerialPaths_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;

 private:
  std::vector<std::string> SerialPaths_ = SetupSerialPaths({});
};

}  // namespace vq
