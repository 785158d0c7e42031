#include "cli/settings_reads.h"

#include <algorithm>
#include <cctype>

#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/search_report.h"
#include "cli/settings_user.h"
#include "cli/settings_verbs.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "cli/unit_readback.h"
#include "res/settings_templates.h"
#include "res/setup_templates.h"
#include "settings/matrix_commands.h"
#include "settings/setup_input_sub.h"
#include "settings/setup_output_sub.h"
#include "settings/setup_system_main.h"
#include "setup/setup_main.h"
#include "shell/wizard_dialog.h"

namespace vq {

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

constexpr int kInputSub = res::kIddSetupInputSub;
constexpr int kOutputSub = res::kIddSetupOutputSub;
constexpr int kSystem = res::kIddSetupSystemMain;

constexpr Duration kSilence = 3s;
// What the unit answers a command line it has no command for.
constexpr std::string_view kUnknownCommand = "Unknown Command";

// A value without the blanks the pages pad their texts with.
std::string Unpadded(const std::string& shown) {
  const std::size_t first = shown.find_first_not_of(' ');
  return first == std::string::npos ? "" : shown.substr(first, shown.find_last_not_of(' ') + 1 - first);
}

// A value as a script takes it: the fields that are numbers in a saved configuration are numbers here
// too (none when the page shows none).
nlohmann::json JsonValue(const std::string& field, const std::string& shown) {
  const std::string value = Unpadded(shown);
  if (field != "input" && field != "output" && field != "tcpPort") return value;
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) return nullptr;
  return std::stoi(value);
}

void PrintRows(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& event,
               TerminalFront& front, bool json, std::ostream& out) {
  if (json) {
    nlohmann::json j{{"event", event}};
    for (const auto& [k, v] : rows) j[k] = JsonValue(k, v);
    front.Event(j);
    return;
  }
  for (const auto& [k, v] : rows) {
    std::string label = k + ":";
    label.resize(std::max<std::size_t>(label.size() + 1, 16), ' ');
    out << label << EscapeControls(Unpadded(v)) << "\n";
  }
  out << std::flush;
}

}  // namespace

// Port 0 is none at all, and the unit would be reachable over TCP/IP no more.
bool IsTcpPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const long port = std::stol(text);
  return port >= 1 && port <= 65535;
}

int RunStatus(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (o.StatusOf == "system") {
    if (auto r = u.OpenSystem(); !r) return Finish(front, out, json, "", {r});
    rows = {{"power", u.Chosen(kSystem, res::kIdcSystemPower)},
            {"frontPanel", u.Chosen(kSystem, res::kIdcSystemFrontPanel)},
            {"irSource", u.Chosen(kSystem, res::kIdcSystemIrSource)}};
  } else if (o.StatusOf == "input") {
    const int tab = *PortTab(o.Port);
    if (auto r = u.OpenInput(tab); !r) {
      return Finish(front, out, json, "", {r});
    }
    const auto* sub = dynamic_cast<CSetupInputSub*>(u.Dialog(kInputSub));
    const char* source = "built-in";
    if (sub) {
      const auto s = sub->Table().Ports[static_cast<std::size_t>(tab)].Source;
      source = s == EdidSource::HdmiOutput ? "HDMI output" : s == EdidSource::CatOutput ? "CAT5e/6 output" : "built-in";
    }
    rows = {{"input", o.Port},
            {"edidSource", source},
            {"edid", u.Chosen(kInputSub, res::kIdcInputEdidList)},
            {"link", u.Text(kInputSub, res::kIdcInputLink)},
            {"hdcp", u.Text(kInputSub, res::kIdcInputHdcp)},
            {"video", u.Text(kInputSub, res::kIdcInputVideo)}};
  } else {
    const int tab = *PortTab(o.Port);
    if (auto r = u.OpenOutput(tab); !r) {
      return Finish(front, out, json, "", {r});
    }
    std::string routed;
    if (ui::Dialog* d = u.Dialog(kOutputSub)) {
      for (int k = 0; k < 8; ++k) {
        if (d->Item(res::kIdcOutputInput1 + k).IsPushed()) routed = std::to_string(k + 1);
      }
    }
    // The page's DBG and CATPWR lists show what was last chosen on them; the unit reports its own
    // settings in the record's P and V digits.
    OutputConfig unit;
    if (auto r = ReadOutput(u, tab, unit); !r) return Finish(front, out, json, "", {r});
    const auto t = [&](int id) { return u.Text(kOutputSub, id); };
    rows = {{"output", o.Port},
            {"input", routed},
            {"dbg", unit.Dbg ? "ON" : "OFF"},
            {"catPower", unit.CatPower ? "ON" : "OFF"},
            {"videoMode", u.Chosen(kOutputSub, res::kIdcOutputVideoMode)},
            {"hdmiDisplay", t(res::kIdcOutputHdmiDisplay)},
            {"hdmiHpd", t(res::kIdcOutputHdmiHpd)},
            {"hdmiDdc", t(res::kIdcOutputHdmiDdc)},
            {"hdmiLink", t(res::kIdcOutputHdmiLink)},
            {"hdmiHdcp", t(res::kIdcOutputHdmiHdcp)},
            {"catDisplay", t(res::kIdcOutputCatDisplay)},
            {"catHpd", t(res::kIdcOutputCatHpd)},
            {"catDdc", t(res::kIdcOutputCatDdc)},
            {"catLink", t(res::kIdcOutputCatLink)},
            {"catHdcp", t(res::kIdcOutputCatHdcp)}};
  }
  PrintRows(rows, "status", front, json, out);
  return kExitOk;
}

int RunSend(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  // The input page's console, whatever port the unit's record on opening it was for: send acts on no port.
  if (auto r = u.OpenConsole(); !r) {
    return Finish(front, out, json, "", {r});
  }
  auto* sub = dynamic_cast<CSetupInputSub*>(u.Dialog(kInputSub));
  if (!sub) return Finish(front, out, json, "", {DriveResult::Failed("the input page has gone")});
  // The console inserts at its caret, which need not be at its end. It drops its oldest text as it
  // fills, so the reply's start is counted from the first byte it ever held.
  const std::size_t start = sub->Item(res::kIdcInputConsole).Caret() + sub->ConsoleDropped();
  // The console takes keys as a keyboard gives them: capital letters, digits and blanks, then Enter.
  for (char c : o.Text) ui::PostTo(sub->Id(), ui::WM_KEYDOWN, static_cast<unsigned char>(std::toupper(c)));
  ui::PostTo(sub->Id(), ui::WM_KEYDOWN, ui::VK_RETURN);
  std::string reply;
  Duration quiet{0};
  constexpr Duration kStep = 100ms;
  while (quiet < kSilence) {
    u.Driver().RunFor(kStep);
    auto* now = dynamic_cast<CSetupInputSub*>(u.Dialog(kInputSub));
    if (!now) break;
    const ui::Control& console = now->Item(res::kIdcInputConsole);
    // A reply longer than the console keeps is seen from the oldest of it still there.
    const std::size_t from = start > now->ConsoleDropped() ? start - now->ConsoleDropped() : 0;
    std::string seen = console.Caret() > from ? console.Text().substr(from, console.Caret() - from) : std::string();
    quiet = seen == reply ? quiet + kStep : Duration{0};
    reply = std::move(seen);
    if (reply.find(kReplyEnd) != std::string::npos) break;
  }
  // The console starts the reply on a line of its own.
  reply.erase(0, std::min(reply.size(), reply.find_first_not_of("\r\n")));
  if (json) {
    // The reply as the unit sent it: a JSON string escapes its control characters itself.
    front.Event({{"event", "reply"}, {"command", o.Text}, {"reply", reply}});
  } else {
    // The unit's bytes never reach the terminal as they are (a clear screen, a title, a clipboard
    // write): its lines stay lines, everything else within them is shown escaped.
    const std::string shown = EscapeLines(reply);
    out << shown;
    if (!shown.empty() && shown.back() != '\n') out << "\n";
    out << std::flush;
  }
  if (reply.empty()) {
    front.Error("the unit did not answer within " + FormatSeconds(kSilence));
    return kExitFailed;
  }
  for (std::string_view refusal : {kUnknownCommand, kRefused}) {
    if (reply.find(refusal) != std::string::npos) {
      front.Error("the unit did not take " + EscapeControls(o.Text) + ": it answered \"" + std::string(refusal) + "\"");
      return kExitFailed;
    }
  }
  return kExitOk;
}

int RunNet(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  const bool setting = !o.SetIp.empty() || !o.SetMask.empty() || !o.SetGateway.empty() || !o.SetTcpPort.empty();
  if (!setting) {
    PrintRows(u.NetworkValues(), "network", front, json, out);
    return kExitOk;
  }
  const auto applied = u.ApplyNetwork(o.SetIp, o.SetMask, o.SetGateway,
                                      o.SetTcpPort.empty() ? "" : std::to_string(std::stol(o.SetTcpPort)));
  const auto shown = u.NetworkValues();
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& name : u.ConfirmedNetwork()) {
    for (const auto& [k, v] : shown) {
      if (k == name) rows.emplace_back(k, v);
    }
  }
  const bool tcp = u.OverTcp();
  if (json) {
    nlohmann::json j{{"event", "applied"}, {"restarting", tcp}};
    for (const auto& [k, v] : rows) j[k] = JsonValue(k, v);
    j["status"] = u.Setup().Status();
    front.Event(j);
  } else {
    for (const auto& [k, v] : rows) out << "Confirmed " << k << ": " << v << "\n";
    if (applied && tcp) {
      std::string ip, port;
      for (const auto& [k, v] : shown) {
        if (k == "ip") ip = v;
        if (k == "tcpPort") port = v;
      }
      out << "The unit restarts on its new address " << ip << ":" << port << "\n";
    } else if (applied) {
      out << u.Setup().Status() << "\n";
    }
    out << std::flush;
  }
  if (!applied) {
    front.Error(applied.Error());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace vq
