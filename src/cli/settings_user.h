#pragma once
// Plays the user of the setup wizard's page 2, for the verbs that work its settings tabs: it picks a
// tab and a port tab and waits for the status record the page asks for, works a page's controls as the
// verbs' options say, and waits for the page's result ("Done!", "Failed!", ...). UI thread, from the top
// of the program, as UserDriver.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/info_command.h"
#include "cli/user_driver.h"
#include "settings/matrix_commands.h"

namespace vq {

// The page's result texts that mean the unit took the command.
bool Succeeded(const std::string& result);
// "the unit answered for output 05 when asked about output 02": kind "input" or "output", slots 0 to 7,
// or the ALL tab's 8 for the one asked about.
std::string WrongPortText(const std::string& kind, int answered, int asked);

class SettingsUser {
 public:
  using Duration = std::chrono::milliseconds;
  // The tabs of page 2, and the ALL tab of the input and output port tabs.
  static constexpr int kNetTab = 0, kInputTab = 1, kOutputTab = 2, kSystemTab = 3;
  static constexpr int kAllTab = 8;
  static constexpr Duration kReadLimit{5000};      // a status record, or the network values
  static constexpr Duration kSettingLimit{10000};  // the pages give up after 32 ticks of 100 ms

  // A command a page sent: the page's result text, or why there is none (the link, a page gone).
  struct Outcome {
    DriveResult Drive = DriveResult::Done();
    std::string Result;  // empty when the verb has none
  };

  SettingsUser(UserDriver& driver, SetupUser& setup) : Driver_(driver), Setup_(setup) {}

  ui::Dialog* Dialog(int templateId) const { return Driver_.FindDialog(templateId); }
  std::string Text(int templateId, int controlId) const;
  // The text of a list's chosen item; empty when none is chosen.
  std::string Chosen(int templateId, int controlId) const;

  // Next, then page 2 once the link has answered there: it reads the network values for the first tab.
  // A unit in its boot loader has no page 2 to work: the failure says so and how to recover it.
  DriveResult ReachPage2();

  // The input (or output) tab, then the port tab, 0 to 7 or the ALL tab, each time waiting for the
  // status record the page asks for (none on the ALL tab). A record for another port than the one
  // asked about fails it: the page would show that port and its buttons would act on it.
  DriveResult OpenInput(int portTab) { return OpenPort(kInputTab, portTab, true); }
  DriveResult OpenOutput(int portTab) { return OpenPort(kOutputTab, portTab, true); }
  // The input page as a console only (send): whatever port the unit's record was for, nothing is sent
  // to a port from it.
  DriveResult OpenConsole() { return OpenPort(kInputTab, 0, false); }
  // The port on show asks the unit again ("Update"), waiting for its record; one for another port
  // fails it, as above.
  DriveResult UpdateInput() { return Update(kInputTab); }
  DriveResult UpdateOutput() { return Update(kOutputTab); }
  // The System tab, chosen again if it is on show: the page reads the unit's settings; waits for them.
  DriveResult OpenSystem();
  // The TCP/IP tab, chosen again if it is on show: the page reads the network values; waits for them.
  DriveResult OpenNetwork();

  // On the port on show: route its input (1 to 8), set DBG and CATPWR on or off, a video mode item
  // (0 Auto, 1 Forced DVI, 2 Bypass).
  Outcome Route(int input);
  Outcome SetDbg(bool on);
  Outcome SetCatPower(bool on);
  Outcome SetVideoMode(int item);
  // On the input on show: its EDID from a source's entry, number counting from 1.
  Outcome SetEdid(EdidSource source, int number);
  // On the System page: a list (power, front panel, IR source) to an item.
  Outcome SetSystem(int controlId, int item);
  // The factory default with built-in EDID number (1 the plain one).
  Outcome FactoryDefault(int number);

  // The network page's values, as it shows them, in the order of the page: mac, ip, mask, gateway, tcpPort.
  std::vector<std::pair<std::string, std::string>> NetworkValues() const;
  // Types the values given (an empty one stays as shown) into the network page and presses Apply, then
  // waits until the unit acknowledged "(AppNET)": it restarts its network (over TCP/IP the link goes).
  DriveResult ApplyNetwork(const std::string& ip, const std::string& mask, const std::string& gateway,
                           const std::string& tcpPort);
  // The values the unit confirmed after Apply (their tick is shown): ip, mask, gateway, tcpPort.
  std::vector<std::string> ConfirmedNetwork() const;
  bool OverTcp() const;

  // Fails, naming both ports, when the port the input (or output) page has on show, and would act on,
  // is not the port tab chosen: a record of the unit's for another port moved it.
  DriveResult CheckPortOnShow(int mainTab) const;

  // Until the page's timers have stopped: its result is then final.
  DriveResult WaitForResult(int templateId, std::initializer_list<int> timers, Duration limit);

  UserDriver& Driver() { return Driver_; }
  SetupUser& Setup() { return Setup_; }

 private:
  // The network page has the values of its last read: Apply is usable again.
  bool NetworkReadEnded() const;
  DriveResult OpenPort(int mainTab, int portTab, bool sameRecord);
  DriveResult Update(int mainTab);
  // Until the sub page has taken the whole answer to its status request, with a record in it.
  DriveResult WaitForRecord(int mainTab, int answersBefore, int recordsBefore);
  int Answers(int mainTab) const;
  int Records(int mainTab) const;
  // An item of one of the output page's lists.
  Outcome ChooseOnOutput(int controlId, int item);
  // Does act, then waits for the page's result. On an input or output page (mainTab) the port on show
  // is checked first: a command goes only to the port chosen.
  Outcome Act(const std::function<DriveResult()>& act, int page, std::initializer_list<int> timers, Duration limit,
              int mainTab = -1);
  // The port tab chosen on the input (or output) tab, and the port its sub page has on show.
  int PortChosen(int mainTab) const;
  int PortOnShow(int mainTab) const;

  UserDriver& Driver_;
  SetupUser& Setup_;
  bool Sent_ = false;  // a setting has gone to the unit: a failure can no longer say nothing changed
};

}  // namespace vq
