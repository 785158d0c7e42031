#pragma once
// A wizard page for controller tests: it says it is ready, as the real pages do, and keeps every
// program message it gets.

#include <string>
#include <vector>

#include "shell/wizard_page.h"

namespace vq::test {

class StandInPage : public CWizardPage {
 public:
  StandInPage(const ui::DialogTemplate& t, std::uint32_t ready) : CWizardPage(t), Ready_(ready) {}
  ~StandInPage() override { Destroy(); }

  void OnMessage(const ui::Message& m) override {
    if (m.Id >= ui::WM_USER) Got.push_back(m);
    CWizardPage::OnMessage(m);
  }
  std::vector<ui::Message> Of(std::uint32_t id) const {
    std::vector<ui::Message> out;
    for (const auto& m : Got) {
      if (m.Id == id) out.push_back(m);
    }
    return out;
  }
  std::vector<std::string> TextsOf(std::uint32_t id) const {
    std::vector<std::string> out;
    for (const auto& m : Of(id)) out.push_back(m.Text());
    return out;
  }
  int CountOf(std::uint32_t id) const { return static_cast<int>(Of(id).size()); }

  std::vector<ui::Message> Got;

 protected:
  bool OnInitDialog() override {
    Post(Ready_, Id());
    return true;
  }

 private:
  std::uint32_t Ready_;
};

}  // namespace vq::test
