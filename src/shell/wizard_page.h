#pragma once
// The base of every wizard page: a child dialog created inside its wizard the first time it is shown
// and kept, hidden, while the user moves on, so its controls keep their contents.

#include "ui/window.h"

namespace vq {

class CWizardDialog;

class CWizardPage : public ui::Dialog {
 public:
  explicit CWizardPage(const ui::DialogTemplate& t) : Dialog(t) {}
  // The template is kept by reference: a temporary would be gone before the window.
  explicit CWizardPage(const ui::DialogTemplate&&) = delete;
  ~CWizardPage() override;

  CWizardDialog* Wizard() const { return Wizard_; }
  bool Created() const { return Created_; }
  bool Active() const { return Active_; }
  int TemplateID() const { return TemplateID_; }

  // The wizard's questions to its pages. Back and Next answer -1 to stay, 0 for the neighbour in list
  // order, or the template id of the page to show.
  virtual bool OnCreatePage() { return true; }
  virtual void OnDestroyPage() {}
  virtual bool OnKillActive() { return true; }
  virtual void OnSetActive() {}
  virtual bool OnQueryCancel() { return true; }
  virtual int OnWizardBack() { return 0; }
  virtual int OnWizardNext() { return 0; }
  virtual bool OnWizardFinish() { return true; }

 protected:
  // Esc inside a page must never end the page's own dialog.
  void OnCancel() override {}

 private:
  friend class CWizardDialog;
  CWizardDialog* Wizard_ = nullptr;
  bool Created_ = false;
  bool Active_ = false;
  int TemplateID_ = 0;
};

}  // namespace vq
