#pragma once
// The setup wizard in virtual time: the real identity page, a stand-in page 2 that keeps what it gets,
// stand-in settings pages (plain windows that register with the controller as the real ones do), the
// link doubles, and the simulated unit (or a script, or the test itself) on the far end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/tcpip_connection_dlg.h"
#include "res/setup_templates.h"
#include "res/tcpip_template.h"
#include "setup/setup_main.h"
#include "setup/setup_pages.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "support/stand_in_page.h"
#include "support/working_folder.h"
#include "unit.h"

namespace vq::test {

inline constexpr const char* kConnected = "Connected Successfully!!!";
inline constexpr const char* kNotDetected = "Not Detected Device!";
inline constexpr const char* kDisconnected = "Disconnected!!! Check the Cable Connection";

// The identity reads and the request that follows them, as they go out after "(OpenUB)" was answered.
inline constexpr const char* kIdentityReads = "(ReadDN)(ReadUN)(ReadBV)(ReadAV)(ReadFP)(ReadRD)";

// A settings page as the controller sees it: a window that registers by message and keeps what it gets.
class StandInSettingsPage : public HostWindow {
 public:
  // Registers with the controller's window, as a page does when it is made.
  void Register(std::uint32_t registerMessage) { PostTo(g_hSetupWnd.load(), registerMessage, Id()); }
  std::vector<std::string> TextsOf(std::uint32_t id) const {
    std::vector<std::string> out;
    for (const auto& m : Messages) {
      if (m.Id == id) out.push_back(m.Text());
    }
    return out;
  }
  // Every reply piece of this kind joined, as a page joins them.
  std::string Joined(std::uint32_t id) const {
    std::string all;
    for (const auto& text : TextsOf(id)) all += text;
    return all;
  }
  std::vector<std::uint32_t> Ids() const {
    std::vector<std::uint32_t> out;
    for (const auto& m : Messages) out.push_back(m.Id);
    return out;
  }
};

// The unit's answers to the search and the identity reads, from a script.
inline Script IdentityScript(const char* open = "(OpenUB)", const char* token = "(BOOTLOAD)") {
  return Script()
      .On(open, token)
      .On("(ReadDN)", "(VERIV-MX88)")
      .On("(ReadUN)", "(Studio-A)")
      .On("(ReadBV)", "(1.05)")
      .On("(ReadAV)", "(1.02)")
      .On("(ReadFP)", "(2.1)")
      .On("(ReadRD)", "(2026/11/30)");
}

class SetupWizardTest : public ::testing::Test {
 private:
  WorkingFolder Folder_;  // first made, last gone: the TCP/IP dialog keeps its settings file there

 protected:
  void Open(const std::vector<std::string>& given = {}) {
    auto wizard = std::make_unique<CSetupMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
    wizard->SetGivenPorts(given);
    auto page1 = std::make_unique<CSetupSub1>();
    auto page2 = std::make_unique<StandInPage>(res::SetupSub2Template(), WM_PAGE2_READY);
    Page1 = page1.get();
    Page2 = page2.get();
    wizard->AddPage(std::move(page1), res::kIddSetupSub1);
    wizard->AddPage(std::move(page2), res::kIddSetupSub2);
    Wizard = wizard.get();
    ui::OpenModal(nullptr, std::move(wizard));
    Env.RunUntilIdle();
  }

  void Advance(int ms) { Env.AdvanceBy(std::chrono::milliseconds(ms)); }
  // Advances in steps of one millisecond until done() holds; false after limitMs.
  bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 60000) {
    for (int i = 0; i < limitMs; ++i) {
      if (done()) return true;
      Advance(1);
    }
    return done();
  }
  int Now() const { return static_cast<int>(Env.Now().count()); }
  // From the moment a unit is on the first path: identified and idle, the keep-alive answered once.
  void UntilIdle() { ASSERT_TRUE(AdvanceUntil([&] { return Wizard->SetupState() == CSetupMain::kIdle; })); }

  std::string Status() { return Wizard->Item(CSetupMain::kStatusId).Text(); }
  std::string Field(int id) { return Page1->Item(id).Text(); }
  bool NextEnabled() { return Wizard->Item(kWizardNextId).IsEnabled(); }
  std::optional<int> Period(int timer) { return Env.Loop().TimerPeriod(Wizard->Id(), timer); }
  void Post(std::uint32_t message, std::uintptr_t w = 0, ui::Payload data = {}) {
    ui::PostTo(g_hSetupWnd.load(), message, w, 0, std::move(data));
    Env.RunUntilIdle();
  }
  // The TCP/IP dialog open over the wizard, if any.
  CTcpIpConnectionDlg* TcpDialog() {
    for (ui::WindowId id = Wizard->Id() + 1; id < Wizard->Id() + 200; ++id) {
      if (auto* d = dynamic_cast<CTcpIpConnectionDlg*>(Env.Loop().Find(id)); d && !d->IsEnded()) return d;
    }
    return nullptr;
  }

  LinkEnvironment Env;
  CSetupMain* Wizard = nullptr;
  CSetupSub1* Page1 = nullptr;
  StandInPage* Page2 = nullptr;
};

}  // namespace vq::test
