/*
 * Switches the four settings pages over one tab control: all are created up front as children of
 * the parent, and a tab change hides one and places the next.
 */
#include "settings/main_tab_ctrl.h"

#include "res/settings_templates.h"
#include "shell/messages.h"

namespace vq {

void CMainTabCtrl::InsertTabs() {
  Parent_.Item(res::kIdcSettingsTab).SetItems({"TCP/IP", "Input Control", "Output Control", "System"});
  Parent_.Item(res::kIdcSettingsTab).SetSelection(0);
}

ui::Dialog& CMainTabCtrl::Page(int index) {
  switch (index) {
    case 1:
      return Input_;
    case 2:
      return Output_;
    case 3:
      return System_;
    default:
      return TcpIp_;
  }
}

bool CMainTabCtrl::CreatePages() {
  Current_ = 0;
  bool created = true;
  // CreateChild stands before created, so one failed page does not keep the rest from being
  // created.
  for (int i = 0; i < kPages; ++i) created = Page(i).CreateChild(Parent_) && created;
  return created;
}

void CMainTabCtrl::ShowPage(int index) {
  if (index < 0 || index >= kPages) return;
  if (Page(Current_).IsCreated()) Page(Current_).Show(false);
  PlaceOverTab(Page(index), Parent_.Item(res::kIdcSettingsTab));
  Current_ = index;
}

void CMainTabCtrl::OnSelChange() {
  const int index = Parent_.Item(res::kIdcSettingsTab).Selection();
  if (index < 0 || index >= kPages) return;
  // The page number is checked above because Page() answers any unknown index with the TCP/IP
  // page.
  PostToSetup(WM_SETUP_TAB_CHANGED, static_cast<std::uintptr_t>(index));
  ShowPage(index);
}

}  // namespace vq
