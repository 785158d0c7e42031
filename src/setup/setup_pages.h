#pragma once
// The two pages of the setup wizard: connection and identity (CSetupSub1), and the host of the
// settings tabs (CSetupSub2). Neither touches the link: they post their choices to the controller and
// show what it posts back.

#include <string>

#include "res/setup_templates.h"
#include "settings/main_tab_ctrl.h"
#include "shell/wizard_page.h"

namespace vq {

// Page 1, "Step1 : Cable Connection": the link to use, the TCP/IP dialog, the unit's identity and a
// new unit name.
class CSetupSub1 : public CWizardPage {
 public:
  CSetupSub1();
  ~CSetupSub1() override;

  // A device name that contains "Veriv" (in exactly that case) is shown as the model's own name;
  // any other is shown as the unit reported it.
  static std::string ModelName(const std::string& deviceName);

  bool PreTranslateMessage(ui::Message& message) override;

  const std::string& DeviceName() const { return DeviceName_; }
  const std::string& UnitName() const { return UnitName_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;

 private:
  void OnPortListChanged();
  void OpenTcpDialog();
  void OnNewNameEdited();
  void Apply();
  void ShowNameLine();

  std::string DeviceName_;
  std::string UnitName_;  // as received (at most 19 characters), later as applied
};

// Page 2: hosts the settings tabs; the controller learns of it from WM_PAGE2_READY.
class CSetupSub2 : public CWizardPage {
 public:
  CSetupSub2() : CWizardPage(res::SetupSub2Template()) {}
  ~CSetupSub2() override { Destroy(); }

  bool PreTranslateMessage(ui::Message& message) override;

  CMainTabCtrl& Tabs() { return Tabs_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;

 private:
  CMainTabCtrl Tabs_{*this};
};

}  // namespace vq
