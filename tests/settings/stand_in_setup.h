// The setup wizard as the settings pages meet it, for tests in virtual time: a top-level window that
// is g_hSetupWnd, holds the pages as its children and keeps every program message it sees, those
// posted to it and, on their way through its pre-translation, those the pages post to themselves.
// It answers nothing: a test hands the pages reply pieces. Pages against the simulated unit run in the
// real controller (tests/setup/setup_page2_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "res/settings_templates.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "ui/misuse.h"
#include "ui/window.h"

namespace vq::test {

inline const ui::DialogTemplate kStandInSetupTemplate{
    .Id = 141, .Caption = "setup", .Width = 300, .Height = 274,
    .Controls = {{ui::ControlKind::Tab, 1034, "", {7, 7, 286, 220}}}};

class StandInSetup : public ui::Dialog {
 public:
  StandInSetup() : Dialog(kStandInSetupTemplate) {
    CreateTopLevel(nullptr);
    g_hSetupWnd = Id();
  }
  ~StandInSetup() override {
    g_hSetupWnd = 0;
    Destroy();
  }

  bool PreTranslateMessage(ui::Message& m) override {
    if (m.Target != Id() && m.Id >= ui::WM_USER) {
      Seen.push_back(m);
      Register(m);
    }
    return Dialog::PreTranslateMessage(m);
  }
  void OnMessage(const ui::Message& m) override {
    if (m.Id >= ui::WM_USER) {
      Got.push_back(m);
      Register(m);
    }
    Dialog::OnMessage(m);
  }

  // The payload texts of the requests of one kind that reached the controller, in order.
  std::vector<std::string> Texts(std::uint32_t id) const {
    std::vector<std::string> out;
    for (const auto& m : Got) {
      if (m.Id == id) out.push_back(m.Text());
    }
    return out;
  }
  std::vector<std::uintptr_t> Params(std::uint32_t id) const {
    std::vector<std::uintptr_t> out;
    for (const auto& m : Got) {
      if (m.Id == id) out.push_back(m.WParam);
    }
    return out;
  }
  int CountOf(std::uint32_t id) const { return static_cast<int>(Params(id).size()); }
  void Forget() { Got.clear(); }

  std::vector<ui::Message> Got;   // posted to the controller
  std::vector<ui::Message> Seen;  // posted by the pages to themselves (and any other window)
  std::map<std::uint32_t, ui::WindowId> Slots;  // registered page by register message

 private:
  void Register(const ui::Message& m) {
    switch (m.Id) {
      case WM_SETUP_NET_REGISTER:
      case WM_SETUP_INPUT_REGISTER:
      case WM_SETUP_OUTPUT_REGISTER:
      case WM_SETUP_SYSTEM_REGISTER:
        Slots[m.Id] = static_cast<ui::WindowId>(m.WParam);
        break;
      default:
        break;
    }
  }
};

// A settings page inside the stand-in controller, on a manual clock.
template <class PageType>
class PageTest : public ::testing::Test {
 protected:
  PageTest() {
    Page.CreateChild(Setup);
    Page.Show(true);
    Loop.AdvanceBy(std::chrono::milliseconds(0));
  }

  ui::Control& Item(int id) { return Page.Item(id); }
  // The page's progress and result line.
  std::string Result() { return Page.Item(res::kIdcSettingsResult).Text(); }
  // Ticks of the pages' 100 ms timers.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) Loop.AdvanceBy(std::chrono::milliseconds(100));
  }
  // A message for the page, and what it posted handled.
  void Post(std::uint32_t message, std::uintptr_t w = 0, std::string text = {}) {
    ui::PostTo(Page.Id(), message, w, 0, std::move(text));
    Loop.AdvanceBy(std::chrono::milliseconds(0));
  }
  // A user action on a control, and what it posted handled.
  void Press(int id, ui::Notify code = ui::Notify::Clicked) {
    Page.Command(id, code);
    Loop.AdvanceBy(std::chrono::milliseconds(0));
  }
  void Pick(int list, int item) {
    Item(list).SetSelection(item);
    Press(list, ui::Notify::SelChange);
  }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  StandInSetup Setup;
  PageType Page;
};

// Enter and Esc on a page, with the focus on one of its controls, move the focus and never end the
// wizard.
inline void ExpectEnterAndEscMoveTheFocus(ui::Dialog& page, StandInSetup& setup, int controlId) {
  page.SetFocus(page.Id(), controlId);
  for (auto key : {ui::VK_RETURN, ui::VK_ESCAPE}) {
    const auto before = setup.Focus();
    ui::HandleKeyDown(page, key, false);
    EXPECT_NE(setup.Focus(), before) << key;
    EXPECT_FALSE(setup.IsEnded()) << key;
  }
}

// In these tests a lifetime report is a failure.
inline const bool kReportsFail = [] {
  ui::SetMisuseHandler([](const std::string& line) { ADD_FAILURE() << line; });
  return true;
}();

}  // namespace vq::test
