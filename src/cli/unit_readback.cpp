/*
 * Reads the unit's settings out of the open settings pages, so that a verb can compare them with
 * what it set. ConfirmInput, ConfirmOutput and ConfirmSystem make the page ask the unit again and
 * then call the matching Read function, which checks that the page is there and converts its
 * status into a config. Ports and entries counted from 0 become numbers counted from 1, as the
 * options give them. The result is written only on success.
 */
#include "cli/unit_readback.h"

#include "res/settings_templates.h"
#include "settings/settings_texts.h"
#include "settings/setup_input_sub.h"
#include "settings/setup_output_sub.h"
#include "settings/setup_system_main.h"
#include "setup/setup_main.h"

namespace vq {

DriveResult ReadInput(SettingsUser& u, int slot, InputConfig& out) {
  const auto* page = dynamic_cast<CSetupInputSub*>(u.Dialog(res::kIddSetupInputSub));
  if (!page) return DriveResult::Failed("the input page has gone");
  // The page's last record is the one on show: a record for another port confirms nothing of this one.
  if (page->Table().Current != slot) return DriveResult::Failed(WrongPortText("input", page->Table().Current, slot));
  const InputPortStatus& s = page->Table().Ports[static_cast<std::size_t>(slot)];
  // Entry counts from 0 within the list of its own source, so the limit depends on the source. In
  // a list of four, entry 3 passes and becomes number 4, while entry 4 is refused.
  if (s.Entry < 0 || s.Entry >= static_cast<int>(EdidNames(s.Source).size())) {
    return DriveResult::Failed("input " + std::to_string(slot + 1) + " reports an EDID the input page has no entry for");
  }
  out = {s.Source, s.Entry + 1};
  return DriveResult::Done();
}

DriveResult ReadOutput(SettingsUser& u, int slot, OutputConfig& out) {
  const auto* page = dynamic_cast<CSetupOutputSub*>(u.Dialog(res::kIddSetupOutputSub));
  if (!page) return DriveResult::Failed("the output page has gone");
  if (page->Table().Current != slot) return DriveResult::Failed(WrongPortText("output", page->Table().Current, slot));
  // RoutedInput 2 becomes 3, the number the route verb compares with. A P or V digit other than 1
  // reads as off.
  const OutputPortStatus& s = page->Table().Ports[static_cast<std::size_t>(slot)];
  // This unit reports DBG and CATPWR in the record's P and V digits.
  out = {s.RoutedInput + 1, s.VideoMode, s.PDigit == 1, s.VDigit == 1};
  return DriveResult::Done();
}

DriveResult ReadSystem(SettingsUser& u, SystemConfig& out) {
  const auto* page = dynamic_cast<CSetupSystemMain*>(u.Dialog(res::kIddSetupSystemMain));
  if (!page) return DriveResult::Failed("the System page has gone");
  const SystemStatus& s = page->Status();
  out = {s.Power == 1, s.FrontPanel == 1, s.IrSource + 1};
  return DriveResult::Done();
}

DriveResult ConfirmInput(SettingsUser& u, int slot, InputConfig& out) {
  // Opening the port's tab asks for its record; on the tab already shown, Update does.
  if (auto r = u.OpenInput(slot); !r) return r;
  // Must come before the read, which only looks at what the page already holds.
  if (auto r = u.UpdateInput(); !r) return r;
  return ReadInput(u, slot, out);
}

DriveResult ConfirmOutput(SettingsUser& u, int slot, OutputConfig& out) {
  if (auto r = u.OpenOutput(slot); !r) return r;
  if (auto r = u.UpdateOutput(); !r) return r;
  return ReadOutput(u, slot, out);
}

DriveResult ConfirmSystem(SettingsUser& u, SystemConfig& out) {
  // Chosen again, the tab reads the unit's settings again.
  if (auto r = u.OpenSystem(); !r) return r;
  return ReadSystem(u, out);
}

// Takes the name from a new search rather than from the identity already held: the session is
// closed, a fresh wizard is made and the unit is found again. On failure name is left as it was.
DriveResult ConfirmUnitName(SetupUser& setup, const WizardMaker& makeWizard, std::string& name) {
  setup.Close();
  if (auto r = setup.Find(makeWizard()); !r) return r;
  name = setup.Identity().UnitName;
  return DriveResult::Done();
}

// Expects the number ReadSystem gives, counted from 1; anything but 1 is "sensor".
std::string IrSourceWord(int source) { return source == 1 ? "wired" : "sensor"; }

// RunEdid compares these words as text, so each source needs wording of its own. A source that is
// neither BuiltIn nor HdmiOutput is named as a CAT output.
std::string EdidWords(EdidSource source, int number) {
  const char* kind = source == EdidSource::BuiltIn      ? "built-in EDID "
                     : source == EdidSource::HdmiOutput ? "HDMI output "
                                                        : "CAT5e/6 output ";
  return kind + std::to_string(number);
}

}  // namespace vq
