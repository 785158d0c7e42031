#pragma once
// The two pages of the setup wizard: connection and identity, and the settings tabs.

#include "res/setup_templates.h"
#include "shell/wizard_page.h"

namespace vq {

class CSetupSub1 : public CWizardPage {
 public:
  CSetupSub1() : CWizardPage(res::SetupSub1Template()) {}
};

class CSetupSub2 : public CWizardPage {
 public:
  CSetupSub2() : CWizardPage(res::SetupSub2Template()) {}
};

}  // namespace vq
