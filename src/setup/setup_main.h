#pragma once
// The setup wizard, CSetupMain, with its two pages. For now only its frame: the pages come up empty,
// the user can walk through them and "Done" ends it; the controller fills it in.

#include <memory>

#include "shell/wizard_dialog.h"

namespace vq {

class CSetupMain : public CWizardDialog {
 public:
  CSetupMain();

  // A fresh wizard with its pages, ready for ui::OpenModal.
  static std::unique_ptr<CSetupMain> Make();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
};

}  // namespace vq
