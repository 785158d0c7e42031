#include "cli/settings_user.h"

#include <algorithm>

#include "res/settings_result_texts.h"
#include "res/settings_templates.h"
#include "res/setup_templates.h"
#include "res/setup_texts.h"
#include "settings/matrix_commands.h"
#include "settings/setup_input_sub.h"
#include "settings/setup_output_sub.h"
#include "settings/setup_system_main.h"
#include "setup/setup_main.h"
#include "shell/wizard_dialog.h"

namespace vq {

namespace {

using namespace std::chrono_literals;
using Duration = SettingsUser::Duration;

constexpr int kWizard = res::kIddSetupMain;
constexpr int kPage2 = res::kIddSetupSub2;
constexpr int kNet = res::kIddSetupTcpIp;
constexpr int kSystem = res::kIddSetupSystemMain;

constexpr Duration kPromptly = 2s;
constexpr Duration kFactoryLimit = 30s;
constexpr Duration kTabSettles = 100ms;
constexpr Duration kAnswerEnd = 1s;

std::string Dotted(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

// The input and output tabs: the host with its port tabs, the sub page, and its button that reads the
// port's status again.
struct PortPages {
  int Host, Sub, Update;
};

PortPages PagesOf(int mainTab) {
  if (mainTab == SettingsUser::kInputTab) {
    return {res::kIddSetupInputMain, res::kIddSetupInputSub, res::kIdcInputUpdate};
  }
  return {res::kIddSetupOutputMain, res::kIddSetupOutputSub, res::kIdcOutputUpdate};
}

// A figure the input or the output sub page keeps, or `none` while the page is gone.
template <typename Figure>
int OfPortPage(ui::Dialog* sub, int mainTab, int none, Figure figure) {
  if (mainTab == SettingsUser::kInputTab) {
    const auto* page = dynamic_cast<const CSetupInputSub*>(sub);
    return page ? figure(*page) : none;
  }
  const auto* page = dynamic_cast<const CSetupOutputSub*>(sub);
  return page ? figure(*page) : none;
}

}  // namespace

bool Succeeded(const std::string& result) {
  return result == res::kSettingDoneText || result == res::kSettingFinishedText;
}

std::string WrongPortText(const std::string& kind, int answered, int asked) {
  const std::string about =
      asked == SettingsUser::kAllTab ? "all " + kind + "s" : kind + " " + TwoDigits(asked + 1);
  return "the unit answered for " + kind + " " + TwoDigits(answered + 1) + " when asked about " + about;
}

std::string SettingsUser::Text(int templateId, int controlId) const {
  ui::Dialog* d = Dialog(templateId);
  ui::Control* c = d ? d->FindItem(controlId) : nullptr;
  return c ? c->Text() : std::string();
}

std::string SettingsUser::Chosen(int templateId, int controlId) const {
  ui::Dialog* d = Dialog(templateId);
  ui::Control* c = d ? d->FindItem(controlId) : nullptr;
  if (!c || c->Selection() < 0 || c->Selection() >= static_cast<int>(c->Items().size())) return {};
  return c->Items()[static_cast<std::size_t>(c->Selection())];
}

DriveResult SettingsUser::ReachPage2() {
  // A unit in its boot loader runs no application: it would never answer the network read.
  if (const UnitIdentity id = Setup_.Identity(); id.InBootLoader.value_or(false)) {
    return DriveResult::Failed(StrandedText(RecoveryCommand(Setup_.Link(), id.FoundOn)));
  }
  if (auto r = Driver_.Press(kWizard, kWizardNextId); !r) return r;
  if (auto r = Driver_.WaitForDialog(kPage2, kPromptly); !r) return r;
  // The network page starts with Apply disabled and enables it with the port, the last value read;
  // the port itself may be what the page starts with (0).
  return Driver_.WaitUntil([&] { return NetworkReadEnded(); }, kReadLimit, "the unit's network values");
}

bool SettingsUser::NetworkReadEnded() const {
  ui::Dialog* d = Dialog(kNet);
  ui::Control* apply = d ? d->FindItem(res::kIdcNetApply) : nullptr;
  return apply && apply->IsEnabled();
}

// The pages' logs keep only their newest text: the pages count the answers they took instead.
int SettingsUser::Answers(int mainTab) const {
  return OfPortPage(Dialog(PagesOf(mainTab).Sub), mainTab, 0, [](const auto& page) { return page.AnswersTaken(); });
}

int SettingsUser::Records(int mainTab) const {
  return OfPortPage(Dialog(PagesOf(mainTab).Sub), mainTab, 0, [](const auto& page) { return page.RecordsTaken(); });
}

DriveResult SettingsUser::WaitForRecord(int mainTab, int answersBefore, int recordsBefore) {
  // The answer's end comes after its records: once both are in, nothing of it is left on its way to
  // be taken for the answer to the next command.
  return Driver_.WaitUntil(
      [&] { return Records(mainTab) > recordsBefore && Answers(mainTab) > answersBefore; }, kReadLimit,
      "the unit's status record");
}

int SettingsUser::PortChosen(int mainTab) const {
  ui::Dialog* d = Dialog(PagesOf(mainTab).Host);
  ui::Control* tabs = d ? d->FindItem(res::kIdcSettingsTab) : nullptr;
  return tabs ? tabs->Selection() : -1;
}

int SettingsUser::PortOnShow(int mainTab) const {
  return OfPortPage(Dialog(PagesOf(mainTab).Sub), mainTab, -1, [](const auto& page) { return page.Table().Current; });
}

DriveResult SettingsUser::CheckPortOnShow(int mainTab) const {
  const int chosen = PortChosen(mainTab), shown = PortOnShow(mainTab);
  if (chosen < 0 || shown < 0 || chosen == shown) return DriveResult::Done();
  // A record names one port: the page never moves to the ALL tab by itself.
  return DriveResult::Failed(WrongPortText(mainTab == kInputTab ? "input" : "output", shown, chosen) +
                             (Sent_ ? "; what was set is not confirmed" : "; nothing was changed"));
}

DriveResult SettingsUser::OpenPort(int mainTab, int portTab, bool sameRecord) {
  const PortPages p = PagesOf(mainTab);
  const auto selected = [&](int templateId) {
    ui::Dialog* d = Dialog(templateId);
    ui::Control* tabs = d ? d->FindItem(res::kIdcSettingsTab) : nullptr;
    return tabs ? tabs->Selection() : -1;
  };
  // The record waited for must be the port's asked about: a record closes by moving the page to its
  // own port, and the page's buttons then act on that one.
  const auto check = [&]() { return sameRecord ? CheckPortOnShow(mainTab) : DriveResult::Done(); };
  if (selected(kPage2) != mainTab) {
    const int answers = Answers(mainTab), records = Records(mainTab);
    if (auto r = Driver_.Choose(kPage2, res::kIdcSettingsTab, mainTab); !r) return r;
    // The sub page asks for the port on show, unless that is the ALL tab.
    if (selected(p.Host) != kAllTab) {
      if (auto r = WaitForRecord(mainTab, answers, records); !r) return r;
      if (auto r = check(); !r) return r;
    }
  }
  if (selected(p.Host) == portTab) return check();  // the tab already chosen: no change is told
  const int answers = Answers(mainTab), records = Records(mainTab);
  if (auto r = Driver_.Choose(p.Host, res::kIdcSettingsTab, portTab); !r) return r;
  if (portTab == kAllTab) {
    // No record is asked for; the sub page still has to hear of the tab before anything is pressed.
    Driver_.RunFor(kTabSettles);
    return check();
  }
  if (auto r = WaitForRecord(mainTab, answers, records); !r) return r;
  return check();
}

DriveResult SettingsUser::Update(int mainTab) {
  const PortPages p = PagesOf(mainTab);
  // The page asks for the port it has on show: that must be the one chosen.
  if (auto r = CheckPortOnShow(mainTab); !r) return r;
  const int answers = Answers(mainTab), records = Records(mainTab);
  if (auto r = Driver_.Press(p.Sub, p.Update); !r) return r;
  if (auto r = WaitForRecord(mainTab, answers, records); !r) return r;
  return CheckPortOnShow(mainTab);
}

DriveResult SettingsUser::OpenSystem() {
  const auto records = [&] {
    auto* page = dynamic_cast<CSetupSystemMain*>(Dialog(kSystem));
    return page ? page->RecordsTaken() : 0;
  };
  const int before = records();
  if (auto r = Driver_.Choose(kPage2, res::kIdcSettingsTab, kSystemTab); !r) return r;
  // The lists show no sign of a record that changed nothing: the page counts what it took.
  if (auto r = Driver_.WaitUntil([&] { return records() > before; }, kReadLimit, "the unit's system settings"); !r) {
    return r;
  }
  // The page keeps no text of its own to see the answer's end in; it follows the record at once, and
  // a command sent before it came would take it for its own answer.
  Driver_.RunFor(kTabSettles);
  return DriveResult::Done();
}

DriveResult SettingsUser::OpenNetwork() {
  if (auto r = Driver_.Choose(kPage2, res::kIdcSettingsTab, kNetTab); !r) return r;
  // The page disables Apply when the read starts and enables it again with the port, the last value.
  if (auto r = Driver_.WaitUntil([&] { return !NetworkReadEnded(); }, kPromptly, "the network read to start"); !r) {
    return r;
  }
  return Driver_.WaitUntil([&] { return NetworkReadEnded(); }, kReadLimit, "the unit's network values");
}

std::vector<std::pair<std::string, std::string>> SettingsUser::NetworkValues() const {
  const auto address = [&](int id) {
    ui::Dialog* d = Dialog(kNet);
    return d ? Dotted(d->Item(id).Address()) : std::string();
  };
  std::string mac;
  for (int id : res::kIdcNetMac) mac += (mac.empty() ? "" : ":") + Text(kNet, id);
  return {{"mac", mac},
          {"ip", address(res::kIdcNetIp)},
          {"mask", address(res::kIdcNetMask)},
          {"gateway", address(res::kIdcNetGateway)},
          {"tcpPort", Text(kNet, res::kIdcNetPort)}};
}

DriveResult SettingsUser::ApplyNetwork(const std::string& ip, const std::string& mask, const std::string& gateway,
                                       const std::string& tcpPort) {
  const std::pair<const std::string*, int> addresses[] = {
      {&ip, res::kIdcNetIp}, {&mask, res::kIdcNetMask}, {&gateway, res::kIdcNetGateway}};
  for (const auto& [given, id] : addresses) {
    if (given->empty()) continue;
    if (auto r = Driver_.SetAddress(kNet, id, *given); !r) return r;
  }
  if (!tcpPort.empty()) {
    if (auto r = Driver_.Type(kNet, res::kIdcNetPort, tcpPort); !r) return r;
  }
  const auto writing = [&] {
    const CSetupMain* w = Setup_.Wizard();
    return w && w->SetupState() >= CSetupMain::kSaveIp && w->SetupState() <= CSetupMain::kWaitApplied;
  };
  if (auto r = Driver_.Press(kNet, res::kIdcNetApply); !r) return r;
  if (auto r = Driver_.WaitUntil(writing, kPromptly, "the network settings to go out"); !r) return r;
  // The controller leaves the write when the unit acknowledged "(AppNET)", or when a wait for an
  // acknowledgement ran out (the link is lost). Its status says which only for a moment over a serial
  // link (the pause after it ends at the next tick once a settings page has asked anything), so the
  // state it goes on in is what tells: the idle state over a serial link, the search over TCP/IP.
  if (auto r = Driver_.WaitUntil([&] { return !writing(); }, kSettingLimit, "the unit to apply its network settings");
      !r) {
    return r;
  }
  const CSetupMain* w = Setup_.Wizard();
  const std::string status = Setup_.Status();
  const bool applied = w && (OverTcp() ? status == res::kSetupNetRebootText : w->SetupState() == CSetupMain::kIdle);
  if (!applied) return DriveResult::Failed("the unit did not apply its network settings (" + status + ")");
  return DriveResult::Done();
}

std::vector<std::string> SettingsUser::ConfirmedNetwork() const {
  const std::pair<const char*, int> ticks[] = {{"ip", res::kIdcNetIpTick},
                                              {"mask", res::kIdcNetMaskTick},
                                              {"gateway", res::kIdcNetGatewayTick},
                                              {"tcpPort", res::kIdcNetPortTick}};
  std::vector<std::string> confirmed;
  ui::Dialog* page = Dialog(kNet);
  for (const auto& [name, tick] : ticks) {
    const ui::Control* c = page ? page->FindItem(tick) : nullptr;
    if (c && c->IsVisible()) confirmed.emplace_back(name);
  }
  return confirmed;
}

bool SettingsUser::OverTcp() const {
  return Setup_.Wizard() && Setup_.Wizard()->GetLinkType() == protocol::LinkType::TcpIp;
}

DriveResult SettingsUser::WaitForResult(int templateId, std::initializer_list<int> timers, Duration limit) {
  const auto running = [&] {
    ui::Dialog* d = Dialog(templateId);
    if (!d) return false;
    return std::any_of(timers.begin(), timers.end(),
                       [&](int t) { return d->Loop().TimerPeriod(d->Id(), t).has_value(); });
  };
  return Driver_.WaitUntil([&] { return !running(); }, limit, "the page's result");
}

SettingsUser::Outcome SettingsUser::Act(const std::function<DriveResult()>& act, int page,
                                        std::initializer_list<int> timers, Duration limit, int mainTab) {
  if (mainTab >= 0) {
    if (auto r = CheckPortOnShow(mainTab); !r) return {r, {}};
  }
  Sent_ = true;
  if (auto r = act(); !r) return {r, {}};
  if (auto r = WaitForResult(page, timers, limit); !r) return {r, {}};
  return {DriveResult::Done(), Text(page, res::kIdcSettingsResult)};
}

SettingsUser::Outcome SettingsUser::Route(int input) {
  return Act([&] { return Driver_.Press(res::kIddSetupOutputSub, res::kIdcOutputInput1 + input - 1); },
             res::kIddSetupOutputSub, {CSetupOutputSub::TIMER_COMMAND}, kSettingLimit, kOutputTab);
}

SettingsUser::Outcome SettingsUser::ChooseOnOutput(int controlId, int item) {
  return Act([&] { return Driver_.Choose(res::kIddSetupOutputSub, controlId, item); }, res::kIddSetupOutputSub,
             {CSetupOutputSub::TIMER_COMMAND}, kSettingLimit, kOutputTab);
}

// DBG's list reads the other way round: its first item, "OFF", sends DBGON.
SettingsUser::Outcome SettingsUser::SetDbg(bool on) { return ChooseOnOutput(res::kIdcOutputDbg, on ? 0 : 1); }
SettingsUser::Outcome SettingsUser::SetCatPower(bool on) { return ChooseOnOutput(res::kIdcOutputCatPower, on ? 1 : 0); }
SettingsUser::Outcome SettingsUser::SetVideoMode(int item) { return ChooseOnOutput(res::kIdcOutputVideoMode, item); }

SettingsUser::Outcome SettingsUser::SetEdid(EdidSource source, int number) {
  static constexpr int kRadios[] = {res::kIdcInputDefault, res::kIdcInputCopyHdmi, res::kIdcInputCopyCat};
  const int radio = kRadios[static_cast<int>(source)];
  const auto act = [&]() -> DriveResult {
    if (auto r = Driver_.Press(res::kIddSetupInputSub, radio); !r) return r;
    if (auto r = Driver_.Choose(res::kIddSetupInputSub, res::kIdcInputEdidList, number - 1); !r) return r;
    return Driver_.Press(res::kIddSetupInputSub, res::kIdcInputSet);
  };
  const int answers = Answers(kInputTab);
  Outcome outcome = Act(act, res::kIddSetupInputSub, {CSetupInputSub::TIMER_SET}, kSettingLimit, kInputTab);
  // The page has its result at the input's closing tag; the answer's own end follows. Wait for it, so
  // that it is not taken for the end of the next answer; a unit that never ends its answer has
  // already been told by the result.
  if (outcome.Drive) Driver_.WaitUntil([&] { return Answers(kInputTab) > answers; }, kAnswerEnd, "");
  return outcome;
}

SettingsUser::Outcome SettingsUser::SetSystem(int controlId, int item) {
  return Act([&] { return Driver_.Choose(kSystem, controlId, item); }, kSystem, {CSetupSystemMain::TIMER_SETTING},
             kSettingLimit);
}

SettingsUser::Outcome SettingsUser::FactoryDefault(int number) {
  const auto act = [&]() -> DriveResult {
    if (auto r = Driver_.Choose(kSystem, res::kIdcSystemDefaultEdid, number - 1); !r) return r;
    return Driver_.Press(kSystem, res::kIdcSystemSet);
  };
  return Act(act, kSystem,
             {CSetupSystemMain::TIMER_SETTING, CSetupSystemMain::TIMER_DEFAULT, CSetupSystemMain::TIMER_DEFAULT_EDID},
             kFactoryLimit);
}

}  // namespace vq
