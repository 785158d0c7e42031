#include "shell/wizard_dialog.h"

namespace vq {

CWizardDialog::~CWizardDialog() {
  Destroy();
  // The page windows are gone now; the page objects follow, the last one first.
  while (!PageList_.empty()) PageList_.pop_back();
}

void CWizardDialog::AddPage(std::unique_ptr<CWizardPage> page, int templateId) {
  if (!page) return;
  page->TemplateID_ = templateId;
  PageList_.push_back(std::move(page));
}

void CWizardDialog::EnableBack(bool on) {
  if (ui::Control* c = FindItem(kWizardBackId)) c->Enable(on);
}

void CWizardDialog::EnableNext(bool on) {
  if (ui::Control* c = FindItem(kWizardNextId)) c->Enable(on);
}

CWizardPage* CWizardDialog::GetPageByTemplateID(int id) const {
  for (const auto& p : PageList_) {
    if (p->TemplateID_ == id) return p.get();
  }
  return nullptr;
}

CWizardPage* CWizardDialog::PageAt(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  return PageList_[static_cast<std::size_t>(index)].get();
}

CWizardPage* CWizardDialog::ActivePage() const {
  for (const auto& p : PageList_) {
    if (p->Active_) return p.get();
  }
  return nullptr;
}

int CWizardDialog::IndexOf(const CWizardPage* page) const {
  for (int i = 0; i < PageCount(); ++i) {
    if (PageAt(i) == page) return i;
  }
  return -1;
}

bool CWizardDialog::ActivatePage(CWizardPage* page) {
  if (!page || !IsCreated()) return false;
  if (!page->Created_) {
    page->Wizard_ = this;
    if (!page->CreateChild(*this)) return false;
    page->Created_ = true;
    // A page that refuses here keeps its (hidden) window and is not shown.
    if (!page->OnCreatePage()) return false;
  }
  if (!DeactivatePage()) return false;
  // Every page goes to the placeholder's top-left corner and keeps its own size.
  const ui::Rect& spot = Item(PlaceholderID_).Bounds();
  page->MoveTo(spot.X, spot.Y);
  page->Enable(true);
  page->Show(true);
  page->OnSetActive();
  page->Active_ = true;
  return true;
}

bool CWizardDialog::DeactivatePage() {
  CWizardPage* active = ActivePage();
  if (!active) return true;
  if (!active->OnKillActive()) return false;
  active->Show(false);
  active->Active_ = false;
  return true;
}

void CWizardDialog::ShowFirstPage() {
  DeactivatePage();
  EnableBack(false);
  if (ui::Control* finish = FindItem(kWizardFinishId)) finish->Enable(PageList_.size() <= 1);
  EnableNext(false);
  // A wizard without pages just shows its frame.
  if (!PageList_.empty()) ActivatePage(PageList_.front().get());
}

bool CWizardDialog::OnInitDialog() {
  if (!Dialog::OnInitDialog()) return false;
  // Tab already walks into the shown page's controls: the framework treats every dialog as a control
  // parent, so there is nothing to add to the window's style here.
  ShowFirstPage();
  CurrentPageIndex_ = 0;
  // The default focus: the first control that takes the keyboard, the shown page's before the frame's,
  // as the page lies on top of them. So Enter and Esc at once go to the page, which makes them Tab.
  if (CWizardPage* page = ActivePage()) {
    for (const FocusTarget& target : ui::TabOrder(*this)) {
      if (target.Window != page->Id()) continue;
      SetFocus(target.Window, target.ControlId);
      break;
    }
  }
  return true;
}

void CWizardDialog::OnWizardNextButton() {
  CWizardPage* active = ActivePage();
  if (!active) return;
  const int r = active->OnWizardNext();
  if (r == -1) return;
  CWizardPage* target = r != 0 ? GetPageByTemplateID(r) : PageAt(IndexOf(active) + 1);
  if (!target) return;
  if (!ActivatePage(target)) return;
  // Counted only once the page is really on show, so the index never names a page that is not.
  if (r == 0) ++CurrentPageIndex_;
  if (target == PageList_.back().get()) {
    EnableNext(false);
    if (ui::Control* finish = FindItem(kWizardFinishId)) finish->Enable(false);
  }
  EnableBack(true);
}

void CWizardDialog::OnWizardBackButton() {
  CWizardPage* active = ActivePage();
  if (!active) return;
  const int r = active->OnWizardBack();
  if (r == -1) return;
  CWizardPage* target = r != 0 ? GetPageByTemplateID(r) : PageAt(IndexOf(active) - 1);
  if (!target) return;
  if (!ActivatePage(target)) return;
  if (r == 0) --CurrentPageIndex_;
  if (target == PageList_.front().get()) {
    EnableBack(false);
    if (ui::Control* finish = FindItem(kWizardFinishId)) finish->Enable(false);
  }
}

void CWizardDialog::FinishWizard() {
  if (CWizardPage* active = ActivePage(); active && !active->OnKillActive()) return;
  for (const auto& p : PageList_) {
    if (p->Created_ && !p->OnWizardFinish()) return;
  }
  EndDialog(kWizardFinishId);
}

void CWizardDialog::OnCancel() {
  for (const auto& p : PageList_) {
    if (p->Created_ && !p->OnQueryCancel()) return;
  }
  EndDialog(ui::IDCANCEL);
}

void CWizardDialog::OnCommand(int controlId, ui::Notify code) {
  if (code == ui::Notify::Clicked) {
    switch (controlId) {
      case kWizardBackId:
        OnWizardBackButton();
        return;
      case kWizardNextId:
        OnWizardNextButton();
        return;
      case kWizardFinishId:
      case ui::IDCANCEL:
        OnWizardClose(controlId);
        return;
      default:
        break;
    }
  }
  Dialog::OnCommand(controlId, code);
}

void CWizardDialog::OnWizardClose(int controlId) {
  if (controlId == kWizardFinishId) {
    FinishWizard();
  } else {
    Dialog::OnCommand(controlId, ui::Notify::Clicked);
  }
}

void CWizardDialog::OnDestroy() {
  // A page that refuses to leave keeps its window until the base destruction takes it with the rest.
  for (const auto& p : PageList_) {
    if (!p->Created_ || !p->OnKillActive()) continue;
    p->OnDestroyPage();
    p->Destroy();
    p->Created_ = false;
    p->Active_ = false;
  }
}

}  // namespace vq
