#pragma once
// `vqctl info`: the unit's identity as page 1 of the setup wizard shows it. The verb runs the setup
// wizard on the terminal front and plays its user: the link on page 1 (the TCP/IP dialog for tcp),
// then it waits until the unit has been read and Next is usable, and prints page 1's fields.
// `vqctl name` (name_command.h) plays the same first steps, through SetupUser.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/link_options.h"
#include "cli/user_driver.h"

namespace vq {

class CSetupMain;
class TerminalFront;
class TerminalSession;

// What page 1 shows of the unit.
struct UnitIdentity {
  std::string DeviceLine;  // the device name, a colon and the unit name
  std::string DeviceName;  // as page 1 names the model
  std::string UnitName;
  std::string BootLoader;  // "Ver1.05"
  std::string Firmware;
  std::string Fpga;
  std::string ReleaseDate;
  std::string FoundOn;  // the serial path, or ADDR:PORT
  // Which token answered: true the boot loader's, false the application's; none when not known. A
  // unit in its boot loader runs no application: its firmware version and date are what it keeps for
  // the application, not what runs.
  std::optional<bool> InBootLoader;

  // "application", "boot loader", or empty when not known.
  std::string Mode() const;
  // The running application's version and date as the unit reports them ("1.02", "2026/11/30");
  // none in the boot loader.
  std::optional<std::string> RunningVersion() const;
  std::optional<std::string> RunningDate() const;
};

// The command that writes an image into a unit left in its boot loader, on the link it was found on:
// "vqctl flash IMAGE --port /dev/ttyUSB0", "vqctl flash IMAGE --link tcp --host 192.168.1.100".
std::string RecoveryCommand(const LinkOptions& link, const std::string& foundOn);
// What a technician is told of a unit on port that is still in a transfer that was cut off: only a
// power cycle brings it back to its boot loader, where the recovery command finds it.
std::string CutOffTransferText(const std::string& recovery, const std::string& port);
// What a technician is told of a unit found in its boot loader, in two lines: it runs no firmware,
// and the recovery command given.
std::string StrandedText(const std::string& recovery);

// Plays the user of the setup wizard's first page. UI thread, from the top of the program.
class SetupUser {
 public:
  using Duration = std::chrono::milliseconds;
  // How long the search for the unit may take, the TCP/IP connection included.
  static constexpr Duration kFindLimit{30000};

  SetupUser(UserDriver& driver, const LinkOptions& options);
  ~SetupUser();
  SetupUser(const SetupUser&) = delete;
  SetupUser& operator=(const SetupUser&) = delete;

  // Opens the wizard, picks the link, connects, and waits until the unit has been read, for at most
  // limit. The failure says why, in words for the user.
  DriveResult Find(std::unique_ptr<CSetupMain> wizard, Duration limit = kFindLimit);
  UnitIdentity Identity() const;
  // The open wizard, or none.
  CSetupMain* Wizard() const;
  // The wizard's status line.
  std::string Status() const;
  // How it finds the unit.
  const LinkOptions& Link() const { return Options_; }
  // "Done": the wizard closes the link and ends.
  void Close();

 private:
  DriveResult ConnectTcp(Duration deadline);
  bool NextUsable() const;
  std::string Text(int templateId, int controlId) const;
  Duration Now() const;

  UserDriver& Driver_;
  LinkOptions Options_;
};

// Runs the verb with the driver on its loop and returns the exit code; usage must have been checked.
// wizard: a setup wizard with its pages, not yet open.
// With json the identity is one JSON event on the front, else lines on out.
int RunInfo(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
            const LinkOptions& options, bool json, std::ostream& out);

// Checks a setup verb's usage (exit 2 with one line naming the verb's help), then runs it on a
// terminal session.
int RunSetupVerb(const std::string& verb, const std::optional<std::string>& usageError, bool json,
                 std::ostream& out, std::ostream& err, const std::function<int(TerminalSession&)>& run);

// The verb from the command line: checks the usage (exit 2 with one line), then runs it.
int RunInfoCommand(const LinkOptions& options, bool json, std::ostream& out, std::ostream& err);

// One line per field, as printed.
void PrintIdentity(const UnitIdentity& identity, std::ostream& out);

}  // namespace vq
