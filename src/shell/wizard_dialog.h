#pragma once
// A modal dialog that shows one of its pages at a time at a fixed spot (the placeholder control) above
// the buttons "< Back", "Next >", "Finish" and a cancel button. The wizard owns its pages: they go with
// it, the last one first, after their windows. It decides only what happens at the ends of the page
// list; the derived wizard decides when Next and Finish become usable. UI thread only.

#include <memory>
#include <vector>

#include "shell/wizard_page.h"
#include "ui/window.h"

namespace vq {

inline constexpr int kWizardBackId = 12323;
inline constexpr int kWizardNextId = 12324;
inline constexpr int kWizardFinishId = 12325;

class CWizardDialog : public ui::Dialog {
 public:
  explicit CWizardDialog(const ui::DialogTemplate& t) : Dialog(t) {}
  // The template is kept by reference: a temporary would be gone before the window.
  explicit CWizardDialog(const ui::DialogTemplate&&) = delete;
  ~CWizardDialog() override;

  // Appends a page; its template id is its identity for jumps. Call before the wizard is opened.
  void AddPage(std::unique_ptr<CWizardPage> page, int templateId);
  void SetPlaceholderID(int id) { PlaceholderID_ = id; }
  int PlaceholderID() const { return PlaceholderID_; }
  int CurrentPageIndex() const { return CurrentPageIndex_; }

  void EnableBack(bool on);
  void EnableNext(bool on);
  bool ActivatePage(CWizardPage* page);
  bool DeactivatePage();
  CWizardPage* GetPageByTemplateID(int id) const;
  CWizardPage* PageAt(int index) const;
  int PageCount() const { return static_cast<int>(PageList_.size()); }
  void ShowFirstPage();
  void FinishWizard();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
  void OnCancel() override;
  void OnDestroy() override;

  // The buttons' handling; a derived wizard that takes over a button can still call these.
  void OnWizardBackButton();
  void OnWizardNextButton();
  // Cancel and Finish clicked: Finish finishes, Cancel cancels. A wizard that holds a link closes it
  // first, and may first have the unit to put back as it found it.
  virtual void OnWizardClose(int controlId);

 private:
  CWizardPage* ActivePage() const;
  int IndexOf(const CWizardPage* page) const;

  std::vector<std::unique_ptr<CWizardPage>> PageList_;
  int PlaceholderID_ = 0;
  int CurrentPageIndex_ = 0;
};

}  // namespace vq
