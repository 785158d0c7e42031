/*
 * Checks a new unit name, has the setup wizard store it and proves the result by reading it back.
 * RunNameCommand hands the usage check and the run to RunSetupVerb; RunName then finds the unit,
 * calls StoreUnitName and lets ConfirmUnitName read the name again through a fresh wizard. The
 * exit code rests on that second reading, not on the confirmation of the save alone. Errors on the
 * way go through one path that reports them and closes the user.
 */
#include "cli/name_command.h"

#include <algorithm>

#include "cli/exit_codes.h"
#include "cli/search_report.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "cli/unit_readback.h"
#include "protocol/command_table.h"
#include "res/setup_templates.h"
#include "setup/setup_main.h"

namespace vq {

namespace {

using namespace std::chrono_literals;

constexpr int kPage1 = res::kIddSetupSub1;
// The save waits at most 20 ticks of 150 ms for the unit's answer.
constexpr SetupUser::Duration kSaveLimit = 10s;

// Covers both the request still to be sent and the wait for its answer. No wizard counts as not
// saving, so a wait on this ends if the wizard goes away.
bool Saving(const CSetupMain* wizard) {
  return wizard &&
         (wizard->SetupState() == CSetupMain::kSaveUnitName || wizard->SetupState() == CSetupMain::kWaitUnitNameSaved);
}

}  // namespace

void AddNameOptions(CLI::App& command, NameOptions& options) {
  command.add_option("NEW", options.Name, "The new unit name: ASCII, at most 16 bytes, none of ( ) < >")->required();
  AddLinkOptions(command, options.Link);
}

std::optional<std::string> CheckNameUsage(const NameOptions& options) {
  // The link is checked first, so a bad link is reported before a bad name.
  if (auto why = CheckLinkUsage(options.Link)) return why;
  const std::string quoted = "'" + EscapeControls(options.Name) + "'";
  const std::string limit = std::to_string(protocol::kUnitNameMax) + " bytes";
  // The unit counts bytes and shows them one per character: a letter beyond ASCII takes two or more
  // and comes back as something else.
  const auto beyondAscii = [](char c) { return static_cast<unsigned char>(c) > 0x7F; };
  // The cast inside the test matters where char is signed: byte 0xC3 would be negative there and
  // pass as ASCII.
  if (std::any_of(options.Name.begin(), options.Name.end(), beyondAscii)) {
    return "the unit name " + quoted + " is not ASCII: the unit keeps at most " + limit + ", one ASCII character each";
  }
  // Sent as it stands inside a request, a control character would reach whatever shows the name next.
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  if (std::any_of(options.Name.begin(), options.Name.end(), control)) {
    return "the unit name " + quoted + " holds a control character: letters, digits, blanks and signs only";
  }
  // Only ASCII is left by now, so the byte count in the message is also the number of characters
  // the user typed.
  if (options.Name.size() > protocol::kUnitNameMax) {
    return "the unit name " + quoted + " is " + std::to_string(options.Name.size()) +
           " bytes: the unit keeps at most " + limit;
  }
  if (const auto at = options.Name.find_first_of("()<>"); at != std::string::npos) {
    return "the unit name " + quoted + " holds '" + options.Name[at] + "', which the unit reads as framing: ( ) < >";
  }
  return std::nullopt;
}

DriveResult StoreUnitName(UserDriver& driver, SetupUser& user, const std::string& name) {
  // Taken before anything is typed, since the expected device line is built from the name the
  // device had then.
  const UnitIdentity before = user.Identity();
  if (auto r = driver.Type(kPage1, res::kIdcSetupNewName, name); !r) return r;
  if (auto r = driver.Press(kPage1, res::kIdcSetupApply); !r) return r;
  // The controller takes the request on its way, sends it on its next tick and leaves the save once the
  // unit said "DONE" (back to idle) or the wait ran out (the link is lost).
  if (auto r = driver.WaitUntil([&] { return Saving(user.Wizard()); }, 2s, "the name to go out"); !r) return r;
  // A timeout is not returned here but judged with the other signs below, so the message can carry
  // the wizard's status.
  const auto ended = driver.WaitUntil([&] { return !Saving(user.Wizard()); }, kSaveLimit, "the unit's answer");
  const UnitIdentity after = user.Identity();
  // Device name, colon, unit name: a device "ABC" given the name "Lab" must show "ABC:Lab".
  const std::string expected = before.DeviceName + ":" + name;
  CSetupMain* setup = user.Wizard();
  // Leaving the save is not proof, as a lost link leaves it too. The wizard must still exist, be
  // idle and show exactly the expected line.
  if (!ended || !setup || setup->SetupState() != CSetupMain::kIdle || after.DeviceLine != expected) {
    const std::string status = user.Status();
    return DriveResult::Failed("the unit did not confirm the name" + (status.empty() ? "" : " (" + status + ")"));
  }
  return DriveResult::Done();
}

int RunName(UserDriver& driver, TerminalFront& front, const WizardMaker& makeWizard, const NameOptions& options,
            bool json, std::ostream& out) {
  SetupUser user(driver, options.Link);
  // Reports before closing the user; each failing step returns through here, so none leaves it
  // open.
  const auto fail = [&](const std::string& why) {
    front.Error(why);
    user.Close();
    return kExitFailed;
  };
  if (auto r = user.Find(makeWizard()); !r) return fail(r.Error());
  if (auto r = StoreUnitName(driver, user, options.Name); !r) return fail(r.Error());
  std::string kept;
  // Fills kept with the name the unit reports. A different name is not an error of this call; it
  // is compared below.
  if (auto r = ConfirmUnitName(user, makeWizard, kept); !r) return fail(r.Error());
  // Read before Close, while the user still has the unit it found again.
  const UnitIdentity after = user.Identity();
  user.Close();
  const bool taken = kept == options.Name;
  if (json) {
    front.Event({{"event", "named"}, {"device", after.DeviceLine}, {"unitName", kept}, {"taken", taken}});
  } else {
    if (taken) out << "Confirmed unit name: " << EscapeControls(kept) << "\n";
    out << "Device:       " << EscapeControls(after.DeviceLine) << "\n" << std::flush;
  }
  // In JSON the "named" event already carries taken as false, so the error line is for the text
  // output; the exit code is the same in both.
  if (!taken) {
    if (!json) {
      front.Error("the unit did not take unit name " + EscapeControls(options.Name) + ": it reports " +
                  EscapeControls(kept));
    }
    return kExitFailed;
  }
  return kExitOk;
}

int RunNameCommand(const NameOptions& options, bool json, std::ostream& out, std::ostream& err) {
  return RunSetupVerb("name", CheckNameUsage(options), json, out, err, [&](TerminalSession& session) {
    // The maker is passed rather than a wizard because RunName needs two: one to find and store,
    // one to read back. Both search the same given ports.
    return RunName(session.Driver(), session.Front(), [&] { return MakeSearchWizard(options.Link.Ports); }, options,
                   json, out);
  });
}

}  // namespace vq
