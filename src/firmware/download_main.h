#pragma once
// The firmware download wizard, CDownloadMain, with its three pages. For now only its frame: the
// pages come up empty and the user can walk through them; the controller fills it in.

#include <memory>

#include "shell/wizard_dialog.h"

namespace vq {

class CDownloadMain : public CWizardDialog {
 public:
  CDownloadMain();

  // A fresh wizard with its pages, ready for ui::OpenModal.
  static std::unique_ptr<CDownloadMain> Make();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
};

}  // namespace vq
