#pragma once
// The three pages of the firmware download wizard: connection, firmware file, progress.

#include "res/download_templates.h"
#include "shell/wizard_page.h"

namespace vq {

class CDownloadSub1 : public CWizardPage {
 public:
  CDownloadSub1() : CWizardPage(res::DownloadSub1Template()) {}
};

class CDownloadSub2 : public CWizardPage {
 public:
  CDownloadSub2() : CWizardPage(res::DownloadSub2Template()) {}
};

class CDownloadSub3 : public CWizardPage {
 public:
  CDownloadSub3() : CWizardPage(res::DownloadSub3Template()) {}
};

}  // namespace vq
