// The identity page: what it shows of the unit, the name it applies, and the keys that must not close
// the wizard.
#include "setup/setup_test_fixture.h"

namespace vq::test {
namespace {

// The match is on the exact-case text "Veriv" anywhere in the reported name: "X-Veriv" is replaced
// just as "Veriv-MX88" is. Other casings, the shorter "Veri" and an empty name come back
// unchanged.
TEST(SetupModelNameTest, OnlyTheExactCaseMakesTheModelsOwnName) {
  struct Row {
    const char* Reported;
    const char* Shown;
  };
  const Row rows[] = {
      {"Veriv-MX88", "VQ-VELKOR9"},
      {"X-Veriv", "VQ-VELKOR9"},
      {"VERIV-MX88", "VERIV-MX88"},  // the simulated unit's own name, shown as reported
      {"veriv", "veriv"},
      {"Veri", "Veri"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(CSetupSub1::ModelName(row.Reported), row.Shown) << row.Reported;
}

class SetupPageTest : public SetupWizardTest {
 protected:
  // Posts straight to the page, past the controller, so a test can feed it values with no unit on
  // the far end.
  void Tell(std::uint32_t message, const std::string& text) {
    Page1->Post(message, 0, 0, text);
    Env.RunUntilIdle();
  }
};

// No unit is added to the port, so what the fields show comes from the messages the test posts.
// The order matters: the lost-link part needs fields that were already filled.
TEST_F(SetupPageTest, ShowsNothingDetectedThenTheUnitThenTheLostLink) {
  Open();
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "DEVICE NOT DETECTED");
  for (int id : {res::kIdcSetupBootVersion, res::kIdcSetupAppVersion, res::kIdcSetupFpgaVersion,
                 res::kIdcSetupReleaseDate}) {
    EXPECT_EQ(Field(id), "NONE") << id;
  }
  EXPECT_EQ(Page1->Item(res::kIdcSetupPortList).Items(), (std::vector<std::string>{"USB", "TCP/IP", "RS232"}));
  EXPECT_EQ(Page1->Item(res::kIdcSetupPortList).Selection(), 0);
  EXPECT_FALSE(Page1->Item(res::kIdcSetupReconnect).IsEnabled());
  // The limit applies to typing in the edit field. Names set by code or reported by the unit can
  // be longer, as the 26-letter name below is.
  EXPECT_EQ(Page1->Item(res::kIdcSetupNewName).TextLimit(), 16);
  for (int id : {res::kIdcSetupDeviceName, res::kIdcSetupBootVersion, res::kIdcSetupAppVersion,
                 res::kIdcSetupFpgaVersion, res::kIdcSetupReleaseDate}) {
    EXPECT_TRUE(Page1->Item(id).Style() & ui::cs::ReadOnly) << id;
  }

  Tell(WM_DEV_NAME, "Veriv-MX88");
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "DEVICE NOT DETECTED");  // shown with the unit name
  Tell(WM_DEV_UNIT_NAME, "Hall");
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VQ-VELKOR9:Hall");
  EXPECT_EQ(Field(res::kIdcSetupNewName), "Hall");
  Tell(WM_DEV_BOOT_VERSION, "1.05");
  Tell(WM_DEV_APP_VERSION, "1.02");
  Tell(WM_DEV_FPGA_VERSION, "2.1");
  Tell(WM_DEV_RELEASE_DATE, "2026/11/30");
  EXPECT_EQ(Field(res::kIdcSetupBootVersion), "Ver1.05");
  EXPECT_EQ(Field(res::kIdcSetupAppVersion), "Ver1.02");
  EXPECT_EQ(Field(res::kIdcSetupFpgaVersion), "Ver2.1");
  EXPECT_EQ(Field(res::kIdcSetupReleaseDate), "2026/11/30");

  Page1->Post(WM_DEV_LOST);
  Env.RunUntilIdle();
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "DISCONNECTED");
  EXPECT_EQ(Field(res::kIdcSetupFpgaVersion), "LOST");
  EXPECT_EQ(Field(res::kIdcSetupAppVersion), "LOST");
  EXPECT_EQ(Field(res::kIdcSetupReleaseDate), "SIGNAL");
  // Losing the link overwrites the name, application, FPGA and date fields but leaves the boot
  // version as it was.
  EXPECT_EQ(Field(res::kIdcSetupBootVersion), "Ver1.05");

  // An empty name is a name; one longer than the page keeps is cut.
  Tell(WM_DEV_NAME, "VERIV-MX88");
  Tell(WM_DEV_UNIT_NAME, "");
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:");
  Tell(WM_DEV_UNIT_NAME, "abcdefghijklmnopqrstuvwxyz");
  // Of the 26 letters the first 19, a to s, are shown after the model name and its colon.
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:abcdefghijklmnopqrs");
}

TEST_F(SetupPageTest, NameFieldRefusesTheFramingCharactersAndApplySendsExactlyWhatItHolds) {
  auto& port = Env.Port("/dev/ttyUSB0");
  // The scripted port gives fixed identity values. The save entry stops at "<", so whatever name
  // follows is answered with "(DONE)".
  port.Answer(Script()
                  .On("(OpenUB)", "(BOOTLOAD)")
                  .On("(ReadDN)", "(VERIV-MX88)")
                  .On("(ReadUN)", "(LivingRoom)")
                  .On("(ReadBV)", "(1.05)")
                  .On("(ReadAV)", "(1.02)")
                  .On("(ReadFP)", "(2.1)")
                  .On("(ReadRD)", "(2026/11/30)")
                  .On("(SaveUN<", "(DONE)"));
  Open();
  UntilIdle();
  ASSERT_EQ(Field(res::kIdcSetupNewName), "LivingRoom");

  ui::Control& name = Page1->Item(res::kIdcSetupNewName);
  struct Row {
    const char* Typed;
    std::size_t Caret;
    const char* Kept;
    std::size_t CaretAfter;
  };
  // The caret moves back by the number of removed characters that stood before it. In "D(e)n" with
  // the caret at 5 both brackets precede it, giving 3; in "<Den>" at 4 only "<" does, giving 3; in
  // "a()<>b" at 1 none do, so it stays.
  const Row rows[] = {
      {"D(e)n", 5, "Den", 3},
      {"<Den>", 4, "Den", 3},
      {"Den", 3, "Den", 3},
      {"a()<>b", 1, "ab", 1},
  };
  for (const Row& row : rows) {
    // Text and caret must both be in place before the change notice, because the expected caret
    // depends on the two together.
    name.SetText(row.Typed);
    name.SetCaret(row.Caret);
    Page1->Command(res::kIdcSetupNewName, ui::Notify::EditChange);
    EXPECT_EQ(name.Text(), row.Kept) << row.Typed;
    EXPECT_EQ(name.Caret(), row.CaretAfter) << row.Typed;
  }
  name.SetText("Den");
  Page1->Command(res::kIdcSetupNewName, ui::Notify::EditChange);
  const std::size_t mark = port.Written().size();
  Page1->Command(res::kIdcSetupApply);
  // Two link ticks of 50 ms: the first sends the save, the second follows the unit's "(DONE)" with
  // the keep-alive "(OpenUB)".
  Advance(100);
  EXPECT_EQ(port.Written().substr(mark), "(SaveUN<Den>)(OpenUB)");
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:Den");

  // A name the unit reported with framing in it is not sent back; the name line says why.
  Page1->Post(WM_DEV_UNIT_NAME, 0, 0, std::string("Hall<B>"));
  Env.RunUntilIdle();
  // This name arrived by message and no change notice was sent, so the field's filter has not
  // touched it. Apply has to check the text itself.
  ASSERT_EQ(name.Text(), "Hall<B>");
  const std::size_t refused = port.Written().size();
  Page1->Command(res::kIdcSetupApply);
  Advance(100);
  // Only the save is looked for, since keep-alive requests may still go out during these 100 ms.
  EXPECT_EQ(port.Written().find("SaveUN", refused), std::string::npos);
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "Not applied: a unit name cannot hold ( ) < >");

  // Sixteen characters go out whole; a longer text (set by no user) goes out as its first sixteen.
  name.SetText("ABCDEFGHIJKLMNOPQR");
  Page1->Command(res::kIdcSetupApply);
  Advance(100);
  EXPECT_TRUE(port.Written().ends_with("(SaveUN<ABCDEFGHIJKLMNOP>)(OpenUB)"));
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:ABCDEFGHIJKLMNOP");
}

TEST_F(SetupPageTest, EnterAndEscOnThePageMoveTheFocusAndNeitherClosesTheWizardNorApplies) {
  // Saves are answered too, so a key that wrongly applied the name would run a complete save and
  // leave "SaveUN" in the written bytes.
  Env.Port("/dev/ttyUSB0").Answer(IdentityScript().On("(SaveUN<", "(DONE)"));
  Open();
  UntilIdle();
  const std::size_t mark = Env.Port("/dev/ttyUSB0").Written().size();
  for (std::uintptr_t key : {ui::VK_RETURN, ui::VK_ESCAPE}) {
    // Focus is put back on each pass, because the key before it has moved it to the Apply button.
    Wizard->SetFocus(Page1->Id(), res::kIdcSetupNewName);
    EXPECT_TRUE(ui::HandleKeyDown(*Page1, key, false));
    Env.RunUntilIdle();
    EXPECT_EQ(Wizard->Focus(), (ui::Dialog::FocusTarget{Page1->Id(), res::kIdcSetupApply})) << key;
    EXPECT_FALSE(Wizard->IsEnded()) << key;
  }
  // Four link ticks give a save that was queued by either key time to reach the port before its
  // absence is checked.
  Advance(200);
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written().find("SaveUN", mark), std::string::npos);
}

}  // namespace
}  // namespace vq::test
