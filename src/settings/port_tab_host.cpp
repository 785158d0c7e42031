/*
 * Fills the tab control, lays a single child page over it and forwards each tab change to that
 * page as a posted message. The two main pages differ only in template, sub page and message
 * numbers.
 */
#include "settings/port_tab_host.h"

#include "res/settings_templates.h"
#include "shell/messages.h"

namespace vq {

const std::vector<std::string>& PortTabTexts() {
  static const std::vector<std::string> kTexts = {" 01 ", " 02 ", " 03 ", " 04 ", " 05 ",
                                                  " 06 ", " 07 ", " 08 ", " ALL "};
  return kTexts;
}

void PlaceOverTab(ui::Window& page, const ui::Control& tab) {
  page.SetBounds(ui::TabDisplayArea(tab));
  page.Show(true);
}

PortTabHost::~PortTabHost() { Destroy(); }

bool PortTabHost::OnInitDialog() {
  auto& tab = Item(res::kIdcSettingsTab);
  tab.SetItems(PortTabTexts());
  tab.SetSelection(0);
  if (!Sub_.CreateChild(*this)) return false;
  PlaceOverTab(Sub_, tab);
  Post(Register_, Sub_.Id());
  return true;
}

void PortTabHost::OnCommand(int controlId, ui::Notify code) {
  if (controlId == res::kIdcSettingsTab && code == ui::Notify::TabSelChange) {
    const int index = Item(res::kIdcSettingsTab).Selection();
    // A negative index would become a huge number in the unsigned cast, so it is not posted.
    if (index >= 0) PostTo(Sub_.Id(), Select_, static_cast<std::uintptr_t>(index));
    return;
  }
  Dialog::OnCommand(controlId, code);
}

// Sub_ is not constructed yet when the base receives it, so the base constructor may only bind the
// reference.
CSetupInputMain::CSetupInputMain()
    : PortTabHost(res::SetupInputMainTemplate(), Sub_, WM_SETUP_INPUT_REGISTER, WM_INPUT_TAB_SELECT) {}
CSetupInputMain::~CSetupInputMain() { Destroy(); }

CSetupOutputMain::CSetupOutputMain()
    : PortTabHost(res::SetupOutputMainTemplate(), Sub_, WM_SETUP_OUTPUT_REGISTER, WM_OUTPUT_TAB_SELECT) {}
CSetupOutputMain::~CSetupOutputMain() { Destroy(); }

}  // namespace vq
