// The download wizard's three pages inside a wizard that keeps every message on its way, in virtual
// time; page 2's fetch is played by hand, and once against a web server of the test's own.
#include "firmware/download_pages.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/download_main.h"
#include "firmware/local_http_server.h"
#include "firmware/scripted_fetcher.h"
#include "res/download_templates.h"
#include "res/wizard_frame.h"
#include "shell/messages.h"
#include "shell/settings_file.h"
#include "shell/wizard_dialog.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "ui/misuse.h"
#include "ui/services.h"
#include "unit.h"

namespace vq {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Compared with the TemplateId() of the dialog that choosing TCP/IP opens, so the test can tell
// that the right dialog came up.
constexpr int kTcpIpTemplate = 139;

// Builds an image file in memory: a header of kImageHeaderSize bytes, then the payload. Texts are
// copied to fixed offsets with no length check, so callers must keep them short: a model of up to
// 16 characters and a version of up to 4 leave a zero byte before the next field. The size and the
// payload follow from `payload` alone, so two calls with the same arguments give equal files.
std::vector<std::uint8_t> ImageBytes(std::size_t payload, const std::string& model = kImageModelName,
                                     const std::string& version = "2.00", const std::string& date = "2027/03/01") {
  // Filling with zeros first is what terminates the texts, as the copies below bring no terminator
  // of their own.
  std::vector<std::uint8_t> bytes(kImageHeaderSize + payload, 0);
  std::memcpy(bytes.data(), model.data(), model.size());
  std::memcpy(bytes.data() + 17, version.data(), version.size());
  std::memcpy(bytes.data() + 22, date.data(), date.size());
  // The payload size is stored with its low byte first: 600 is 0x258, so the four bytes are 0x58,
  // 0x02, 0, 0.
  for (int i = 0; i < 4; ++i) bytes[292 + i] = static_cast<std::uint8_t>(payload >> (8 * i));
  // Steps of 13 give 1, 14, 27 and so on. As 13 is odd, the values repeat only after 256 bytes, so
  // a lost, doubled or shifted byte shows up when a test compares payloads.
  for (std::size_t i = 0; i < payload; ++i) bytes[kImageHeaderSize + i] = static_cast<std::uint8_t>(i * 13 + 1);
  return bytes;
}

// Needs a file at least as long as the header. The braces hold two iterators, so they pick the
// vector's range constructor and not a list of two bytes.
std::vector<std::uint8_t> PayloadOf(const std::vector<std::uint8_t>& file) {
  return {file.begin() + kImageHeaderSize, file.end()};
}

// Binary mode keeps the bytes as they are, and the stream is closed on return, so the page can
// open the file straight afterwards.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the record anew at each call, so a test compares what the page has stored by now and not a
// copy taken earlier.
SettingsRecord Settings() {
  SettingsRecord record;
  ReadSettings(record);
  return record;
}

// Auto-update off, and the image last opened from disk (or none).
void StoreSettings(bool autoUpdate, const std::string& lastImage = {}) {
  // Starts from the record as read, so fields not set here keep their values.
  SettingsRecord record = Settings();
  record.AutoUpdate = autoUpdate ? 1 : 0;
  record.LastImageValid = lastImage.empty() ? 0 : 1;
  // Clears the whole array first, so a short path leaves no tail of a longer one behind and the
  // text stays terminated. The path itself must be shorter than the array.
  std::memset(record.LastImagePath, 0, sizeof record.LastImagePath);
  std::memcpy(record.LastImagePath, lastImage.data(), lastImage.size());
  WriteSettings(record);
}

// The file-open dialog: it keeps the question and answers when the test says.
class FileDialogStub : public ui::FileDialogService {
 public:
  // Registers itself for as long as it lives. A stub must therefore exist before a page opens the
  // dialog.
  FileDialogStub() { ui::SetFileDialogService(this); }
  ~FileDialogStub() override { ui::SetFileDialogService(nullptr); }
  // Returns without calling `done`, so a test can change the wizard's state between the question
  // and the answer, as when the download starts with the dialog still open.
  void OpenFile(ui::Window*, const std::string& title, const std::string& filter,
                std::function<void(std::optional<std::string>)> done) override {
    Title = title;
    Filter = filter;
    Done = std::move(done);
    ++Opened;
  }
  void Answer(std::optional<std::string> path) {
    // The callback is taken out before it runs. If it opened another dialog, the new question
    // would be kept, and a second Answer without a new question does nothing.
    auto done = std::move(Done);
    Done = nullptr;
    if (done) done(std::move(path));
  }

  std::string Title, Filter;
  std::function<void(std::optional<std::string>)> Done;
  int Opened = 0;
};

// The wizard with the real pages; it plays no controller, it only keeps the program's messages that
// pass through its pre-translation (its pages' and their dialogs').
class RecordingWizard : public CWizardDialog {
 public:
  RecordingWizard() : CWizardDialog(res::DownloadMainTemplate()) {}
  // Destroys the window while this class's part still exists; messages that pass meanwhile can
  // still reach the override below and its Seen list.
  ~RecordingWizard() override { Destroy(); }

  // A message is recorded before the base class handles it, so it counts even if the base class
  // consumes it. The limit at WM_USER leaves out keys and other system messages.
  bool PreTranslateMessage(ui::Message& m) override {
    if (m.Id >= ui::WM_USER) Seen.push_back(m);
    return CWizardDialog::PreTranslateMessage(m);
  }
  // Copies the recorded messages with this id in the order they passed. The copies stay valid when
  // Seen is cleared or grows.
  std::vector<ui::Message> Of(std::uint32_t id) const {
    std::vector<ui::Message> out;
    for (const auto& m : Seen) {
      if (m.Id == id) out.push_back(m);
    }
    return out;
  }
  // The ids of the image hand-over messages, in the order they passed.
  std::vector<std::uint32_t> HandOvers() const {
    std::vector<std::uint32_t> out;
    for (const auto& m : Seen) {
      if (m.Id == WM_DL_SET_IMAGE || m.Id == WM_DL_SET_VERSION || m.Id == WM_DL_SET_DATE) out.push_back(m.Id);
    }
    return out;
  }

  // Grows for as long as the wizard is open. A test that wants to count from a certain point
  // clears it or notes its size first.
  std::vector<ui::Message> Seen;

 protected:
  bool OnInitDialog() override {
    // Set before the base class initialises, so the id is in place for whatever that does.
    SetPlaceholderID(res::kIdcPagePlaceholder);
    return CWizardDialog::OnInitDialog();
  }
};

// The three pages, in their order, added to a wizard; page 2 fetches with `fetcher`.
struct Pages {
  CDownloadSub1* One;
  CDownloadSub2* Two;
  CDownloadSub3* Three;
};
Pages AddPages(CWizardDialog& wizard, std::unique_ptr<HttpFetcher> fetcher) {
  auto one = std::make_unique<CDownloadSub1>();
  auto two = std::make_unique<CDownloadSub2>(std::move(fetcher));
  auto three = std::make_unique<CDownloadSub3>();
  // The plain pointers are taken before the pages are moved into the wizard. They own nothing and
  // hold good only as long as the pages do.
  const Pages pages{one.get(), two.get(), three.get()};
  wizard.AddPage(std::move(one), res::kIddDownloadSub1);
  wizard.AddPage(std::move(two), res::kIddDownloadSub2);
  wizard.AddPage(std::move(three), res::kIddDownloadSub3);
  return pages;
}

// Runs a test in a folder of its own: the settings file lives in the current folder.
class InTempFolder {
 public:
  InTempFolder() {
    // A writable array, as mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/vq-pages-XXXXXX";
    Folder = ::mkdtemp(pattern);
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder);
  }
  ~InTempFolder() {
    // Leaves the folder before deleting it; otherwise the process would be left in a current
    // folder that no longer exists, and the next test's relative paths would fail.
    std::filesystem::current_path(Previous);
    std::filesystem::remove_all(Folder);
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }

  std::string Folder;
  std::filesystem::path Previous;
};

// Keeps every text a control is given, in order.
void Watch(ui::Control& control, std::vector<std::string>& texts) {
  // The observer keeps a reference to `texts`, so the vector has to be there whenever the control
  // gets a text. Texts set before the call are not in it, and text inserted into a control is
  // reported as another field and is not kept either.
  control.Observe([&texts](ui::Control& c, ui::Control::Field f) {
    if (f == ui::Control::Field::Text) texts.push_back(c.Text());
  });
}

// Holds the wizard, its pages and the services they use, all driven by a clock that moves only
// when a test says so. A test stores its settings first, opens the wizard, then alternates actions
// with Run or Advance and looks at the controls, the recorded messages and the settings file.
class DownloadPagesTest : public ::testing::Test {
 protected:
  // While a test runs, misuse of the ui library aborts the program instead of going unnoticed.
  DownloadPagesTest() { Previous = ui::SetMisuseHandler(ui::AbortOnMisuse); }
  ~DownloadPagesTest() override {
    // The loop goes first. Left to the members' own reverse order, Files and Boxes would be
    // destroyed before it, while what the loop still holds may want them. The misuse handler is
    // put back afterwards, so it also watches this teardown.
    Loop.reset();
    ui::SetMisuseHandler(Previous);
  }

  // Builds the wizard with a scripted fetcher and keeps plain pointers to its parts before
  // ownership moves on. A test's StoreSettings has to come before page 2 is shown to have its
  // effect there.
  void Open() {
    auto wizard = std::make_unique<RecordingWizard>();
    auto fetcher = std::make_unique<test::ScriptedFetcher>();
    Fetcher = fetcher.get();
    const Pages pages = AddPages(*wizard, std::move(fetcher));
    Page1 = pages.One;
    Page2 = pages.Two;
    Page3 = pages.Three;
    Wizard = wizard.get();
    ui::OpenModal(nullptr, std::move(wizard));
    // Delivers what opening the wizard posted, so a test starts with an idle queue.
    Run();
  }
  // Opens the wizard and moves on to page 2; the time is then when page 2 was shown.
  void OpenOnPage2() {
    Open();
    Next();
    // A failed assertion leaves only this helper and not the calling test.
    ASSERT_TRUE(Page2->Created());
    // Next() advanced the clock by nothing, so this is the very moment from which the 100 ms to
    // the first fetch count.
    Shown = Now();
  }

  // Handles what is posted and already due without letting time pass. Posted messages have no
  // effect until this or Advance runs.
  void Run() { Loop->AdvanceBy(0ms); }
  void Advance(int ms) { Loop->AdvanceBy(milliseconds(ms)); }
  milliseconds Now() const { return std::chrono::floor<milliseconds>(Clock.Now()); }
  // Moves on even with no image loaded: RecordingWizard has no controller that would hold the
  // button back.
  void Next() {
    Wizard->Command(kWizardNextId);
    Run();
  }
  // What the controller posts to a page.
  void Send(ui::Window& page, std::uint32_t id, std::string text = {}) {
    // Posted and not called directly, so the message takes the same way through the queue and the
    // wizard's pre-translation as a real one.
    Loop->Post({page.Id(), id, 0, 0, std::move(text)});
    Run();
  }
  // For messages that carry numbers, such as the block counts on page 3, where the other overload
  // carries a text.
  void Send(ui::Window& page, std::uint32_t id, std::uintptr_t w, std::intptr_t l) {
    Loop->Post({page.Id(), id, w, l, {}});
    Run();
  }
  void Click(ui::Dialog& page, int id) {
    page.Command(id);
    Run();
  }
  void ToggleAutoUpdate() {
    ui::Control& box = Page2->Item(res::kIdcDownloadAutoUpdate);
    // The command does not flip the box by itself here, so the state is changed first and then the
    // click is reported.
    box.SetCheck(box.Check() ? 0 : 1);
    Click(*Page2, res::kIdcDownloadAutoUpdate);
  }
  // The user picks a file in the open dialog.
  void OpenFile(const std::string& path) {
    // The click only raises the question. The page goes on when the stub is answered, and the last
    // Run delivers what loading the file posted.
    Click(*Page2, res::kIdcDownloadOpen);
    Files.Answer(path);
    Run();
  }
  std::string Text2(int id) { return Page2->Item(id).Text(); }
  // Name, version and date, in that order; all three read NONE as long as no image has been
  // loaded.
  std::vector<std::string> NewImageTexts() {
    return {Text2(res::kIdcDownloadNewName), Text2(res::kIdcDownloadNewVersion), Text2(res::kIdcDownloadNewDate)};
  }

  // The last image the wizard was handed, with its version and date.
  struct HandedOver {
    std::uintptr_t Size = 0;
    std::vector<std::uint8_t> Bytes;
    std::string Version, Date;
  };
  // Takes the newest message of each of the three kinds and treats them as one hand-over, which
  // fits because the page posts them as a group. If one kind is missing, the result is empty, with
  // size 0. The size comes from WParam and the bytes from the message's data, so a test can
  // compare the two.
  HandedOver LastHandOver() const {
    HandedOver h;
    const auto images = Wizard->Of(WM_DL_SET_IMAGE);
    const auto versions = Wizard->Of(WM_DL_SET_VERSION);
    const auto dates = Wizard->Of(WM_DL_SET_DATE);
    if (images.empty() || versions.empty() || dates.empty()) return h;
    h.Size = images.back().WParam;
    h.Bytes = images.back().Bytes();
    h.Version = versions.back().Text();
    h.Date = dates.back().Text();
    return h;
  }

  // Declared first, so the current folder is already the test's own when the other members are
  // built, and it is removed after they are gone.
  InTempFolder Folder;
  ui::MisuseHandler Previous;
  // Must stand before Loop, which refers to it.
  ui::ManualClock Clock;
  // A pointer, so that the destructor can end the loop ahead of the other members.
  std::unique_ptr<ui::EventLoop> Loop = std::make_unique<ui::EventLoop>(Clock);
  // Records message boxes instead of showing them. Tests use Texts both to check a message and to
  // prove that none appeared.
  ui::RecordingMessageBoxService Boxes;
  FileDialogStub Files;
  // This and the pointers below belong to the open wizard, not to the fixture; they are null until
  // Open().
  RecordingWizard* Wizard = nullptr;
  CDownloadSub1* Page1 = nullptr;
  CDownloadSub2* Page2 = nullptr;
  CDownloadSub3* Page3 = nullptr;
  test::ScriptedFetcher* Fetcher = nullptr;
  milliseconds Shown{0};
};

// ---- What every page starts with ----

TEST_F(DownloadPagesTest, EachPageStartsWithItsFixedTextsAndTellsTheWizardOnce) {
  // With auto-update off and no image remembered, page 2 neither fetches nor loads a file, so what
  // the pages show is their starting state.
  StoreSettings(false);
  Open();
  // Pages 2 and 3 are visited because a page has its controls and reports itself ready only once
  // it has been shown.
  Next();
  Next();

  const ui::Control& links = Page1->Item(res::kIdcDownloadLinkList);
  EXPECT_EQ(links.Items(), (std::vector<std::string>{"USB", "TCP/IP", "RS232"}));
  EXPECT_EQ(links.Selection(), 0);
  EXPECT_EQ(Page1->Item(res::kIdcDownloadDeviceName).Text(), "DEVICE NOT DETECTED");
  EXPECT_EQ(Page1->Item(res::kIdcDownloadBootVersion).Text(), "NONE");
  EXPECT_FALSE(Page1->Item(res::kIdcDownloadReconnect).IsEnabled());

  for (int id : {res::kIdcDownloadCurrentName, res::kIdcDownloadCurrentVersion, res::kIdcDownloadCurrentDate,
                 res::kIdcDownloadImagePath, res::kIdcDownloadFetchStatus}) {
    EXPECT_EQ(Text2(id), "") << id;
  }
  // The new image's fields start with NONE, unlike the current unit's fields, which start empty.
  EXPECT_EQ(NewImageTexts(), (std::vector<std::string>{"NONE", "NONE", "NONE"}));
  EXPECT_EQ(Page2->Item(res::kIdcDownloadAutoUpdate).Check(), 0);

  EXPECT_EQ(Page3->Item(res::kIdcDownloadLog).Text(), "Firmware download start now!!!\r\n");
  EXPECT_EQ(Page3->Item(res::kIdcDownloadProgress).RangeMin(), 0);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadProgress).RangeMax(), 100);

  const std::vector<std::pair<std::uint32_t, ui::Window*>> ready = {
      {WM_PAGE1_READY, Page1}, {WM_PAGE2_READY, Page2}, {WM_PAGE3_READY, Page3}};
  // A page reports itself ready once, with its own window id in WParam, which is what a controller
  // needs to post messages to it.
  for (const auto& [message, page] : ready) {
    const auto seen = Wizard->Of(message);
    ASSERT_EQ(seen.size(), 1u) << message;
    EXPECT_EQ(seen[0].WParam, page->Id());
  }
  // No image is handed over merely by walking through the pages.
  EXPECT_TRUE(Wizard->Of(WM_DL_SET_IMAGE).empty());
  EXPECT_TRUE(Boxes.Texts.empty());
}

// ---- The unit's identity on pages 1 and 2 ----

struct IdentityCase {
  // Becomes part of the test's name, so it may hold only letters and digits.
  const char* Name;
  std::string DeviceName, UnitName;
  std::string Page1Shows, Page2Shows;
};

class IdentityTest : public DownloadPagesTest, public ::testing::WithParamInterface<IdentityCase> {};

// Plays the two messages a controller posts to both pages. The name is held back until the unit
// name arrives, and then both appear joined by a colon. The first round checks that nothing shows
// too early, the second checks the joined text.
TEST_P(IdentityTest, DeviceAndUnitNameShowTogetherWithTheModelNameRuleOfEachPage) {
  StoreSettings(false);
  OpenOnPage2();
  const IdentityCase& c = GetParam();
  // The casts give both pages a common type, without which the braced list could not be formed.
  for (ui::Window* page : {static_cast<ui::Window*>(Page1), static_cast<ui::Window*>(Page2)}) {
    Send(*page, WM_DEV_NAME, c.DeviceName);
  }
  // The name alone shows nothing yet.
  EXPECT_EQ(Page1->Item(res::kIdcDownloadDeviceName).Text(), "DEVICE NOT DETECTED");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentName), "");
  for (ui::Window* page : {static_cast<ui::Window*>(Page1), static_cast<ui::Window*>(Page2)}) {
    Send(*page, WM_DEV_UNIT_NAME, c.UnitName);
  }
  EXPECT_EQ(Page1->Item(res::kIdcDownloadDeviceName).Text(), c.Page1Shows);
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentName), c.Page2Shows);
}

// A device name with VERIV anywhere in it is replaced as a whole by the model name, so XXVERIV
// loses its XX as well. The match is case-sensitive: Veriv-MX88 is shown as reported. Page 1
// writes the model name as VQ-Velkor9 and page 2 as VQ-VELKOR9, which is why a case holds two
// results. The colon stays even when one of the names is empty.
INSTANTIATE_TEST_SUITE_P(
    Names, IdentityTest,
    ::testing::Values(IdentityCase{"TheModelsOwnName", "VERIV-MX88", "Studio-A", "VQ-Velkor9:Studio-A",
                                   "VQ-VELKOR9:Studio-A"},
                      IdentityCase{"ModelNameAnywhereInTheText", "XXVERIV", "B", "VQ-Velkor9:B", "VQ-VELKOR9:B"},
                      IdentityCase{"OtherNameAsReported", "MX88-PRO", "Studio-A", "MX88-PRO:Studio-A",
                                   "MX88-PRO:Studio-A"},
                      IdentityCase{"TheRuleIsInCapitals", "Veriv-MX88", "B", "Veriv-MX88:B", "Veriv-MX88:B"},
                      IdentityCase{"EmptyUnitName", "VERIV-MX88", "", "VQ-Velkor9:", "VQ-VELKOR9:"},
                      IdentityCase{"EmptyDeviceName", "", "Studio-A", ":Studio-A", ":Studio-A"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.Name); });

// The prefix belongs to the two versions and not to the date. The last step sends %s%d as a
// version: a page that used the text as a format string would not show it unchanged.
TEST_F(DownloadPagesTest, VersionsHaveVerInFrontAndTheDateShowsAsReported) {
  StoreSettings(false);
  OpenOnPage2();
  Send(*Page1, WM_DEV_BOOT_VERSION, "1.05");
  Send(*Page2, WM_DEV_APP_VERSION, "1.02");
  Send(*Page2, WM_DEV_RELEASE_DATE, "2026/11/30");
  EXPECT_EQ(Page1->Item(res::kIdcDownloadBootVersion).Text(), "Ver1.05");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentVersion), "Ver1.02");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentDate), "2026/11/30");
  // Texts with format characters are shown as they are.
  Send(*Page1, WM_DEV_BOOT_VERSION, "%s%d");
  EXPECT_EQ(Page1->Item(res::kIdcDownloadBootVersion).Text(), "Ver%s%d");
}

TEST_F(DownloadPagesTest, ALostUnitShowsDisconnectedUntilTheNextIdentificationStartsTheNameAfresh) {
  StoreSettings(false);
  OpenOnPage2();
  // Sends the name before the unit name to each page, as the unit name is what makes the pair
  // appear.
  auto identify = [&](const std::string& name, const std::string& unit) {
    for (ui::Window* page : {static_cast<ui::Window*>(Page1), static_cast<ui::Window*>(Page2)}) {
      Send(*page, WM_DEV_NAME, name);
      Send(*page, WM_DEV_UNIT_NAME, unit);
    }
    Send(*Page1, WM_DEV_BOOT_VERSION, "1.05");
    Send(*Page2, WM_DEV_APP_VERSION, "1.02");
    Send(*Page2, WM_DEV_RELEASE_DATE, "2026/11/30");
  };
  identify("VERIV-MX88", "Studio-A");
  // Both pages need the message, since each keeps its own fields. On page 2 the three fields
  // together read as one sentence.
  Send(*Page1, WM_DEV_LOST);
  Send(*Page2, WM_DEV_LOST);
  EXPECT_EQ(Page1->Item(res::kIdcDownloadDeviceName).Text(), "DISCONNECTED");
  EXPECT_EQ(Page1->Item(res::kIdcDownloadBootVersion).Text(), "LOST");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentName), "DISCONNECTED");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentVersion), "LOST");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentDate), "SIGNAL");

  // Uses other names than the first time, so a page that kept or appended to the old ones would
  // show it here.
  identify("MX88-PRO", "Studio-B");
  EXPECT_EQ(Page1->Item(res::kIdcDownloadDeviceName).Text(), "MX88-PRO:Studio-B");
  EXPECT_EQ(Page1->Item(res::kIdcDownloadBootVersion).Text(), "Ver1.05");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentName), "MX88-PRO:Studio-B");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentVersion), "Ver1.02");
  EXPECT_EQ(Text2(res::kIdcDownloadCurrentDate), "2026/11/30");
}

// ---- Keyboard ----

TEST_F(DownloadPagesTest, EnterAndEscOnAnyPageMoveTheFocusAndNeverCloseOrAdvanceTheWizard) {
  StoreSettings(false);
  Open();
  // Visits the other pages once so that they exist; the loop below then activates them one at a
  // time.
  Next();
  Next();
  for (CWizardPage* page : {static_cast<CWizardPage*>(Page1), static_cast<CWizardPage*>(Page2),
                            static_cast<CWizardPage*>(Page3)}) {
    ASSERT_TRUE(Wizard->ActivatePage(page));
    Wizard->EnableNext(true);  // Enter would press it, were it not turned into Tab
    for (std::uintptr_t key : {ui::VK_RETURN, ui::VK_ESCAPE}) {
      // The focus and the number of recorded messages are noted before the key, so the checks show
      // that the key did nothing but move the focus.
      const auto before = Wizard->Focus();
      const std::size_t seen = Wizard->Seen.size();
      ui::HandleKeyDown(*page, key, false);
      Run();
      EXPECT_NE(Wizard->Focus(), before) << page->TemplateID() << " key " << key;
      EXPECT_TRUE(page->Active()) << page->TemplateID() << " key " << key;
      EXPECT_FALSE(Wizard->IsEnded()) << page->TemplateID() << " key " << key;
      EXPECT_EQ(Wizard->Seen.size(), seen) << "nothing posted";
    }
  }
}

// ---- Page 1: the link ----

struct LinkCase {
  // Position in page 1's list: 0 is USB, 1 is TCP/IP, 2 is RS232. The same number travels to the
  // wizard in WM_SET_LINK.
  int Index;
  // Also tells whether the reconnect button stays on and whether the wizard ends up disabled
  // behind the dialog.
  bool OpensDialog;
};

class LinkChoiceTest : public DownloadPagesTest, public ::testing::WithParamInterface<LinkCase> {};

// Chooses TCP/IP first and closes its dialog, then makes the choice under test. Starting with
// reconnect on matters: for USB and RS232 the test then proves that the button is switched off,
// not merely that it was off from the start.
TEST_P(LinkChoiceTest, TheChoiceGoesToTheWizardAndOnlyTcpIpOpensTheDialogAndKeepsReconnect) {
  Open();
  // Start from TCP/IP, so the reconnect button is on, then choose.
  Page1->Item(res::kIdcDownloadLinkList).SetSelection(1);
  // The selection is set in code, so the change is reported by hand afterwards; the page reacts to
  // the notification and reads the list.
  Page1->Command(res::kIdcDownloadLinkList, ui::Notify::SelChange);
  Run();
  ASSERT_EQ(Wizard->Of(WM_TCPDLG_READY).size(), 1u);
  // The dialog announces itself with its window id in WParam, and the loop turns that id into the
  // object. The cast gives null if the window is gone or is no dialog.
  auto* dialog = dynamic_cast<ui::Dialog*>(Loop->Find(static_cast<ui::WindowId>(Wizard->Of(WM_TCPDLG_READY)[0].WParam)));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->TemplateId(), kTcpIpTemplate);
  EXPECT_FALSE(Wizard->IsEnabled()) << "the dialog is modal";
  // The dialog has to close before the second choice, as the wizard stays disabled while it is
  // open.
  dialog->Command(ui::IDCANCEL);
  Run();
  ASSERT_TRUE(Wizard->IsEnabled());
  // Forgets the messages of the first choice, so the counts below belong to the second one.
  Wizard->Seen.clear();

  // In the TCP/IP case this picks the entry that is already selected, and the dialog is expected
  // to open again.
  Page1->Item(res::kIdcDownloadLinkList).SetSelection(GetParam().Index);
  Page1->Command(res::kIdcDownloadLinkList, ui::Notify::SelChange);
  Run();
  const auto links = Wizard->Of(WM_SET_LINK);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].WParam, static_cast<std::uintptr_t>(GetParam().Index));
  EXPECT_EQ(Page1->Item(res::kIdcDownloadReconnect).IsEnabled(), GetParam().OpensDialog);
  EXPECT_EQ(Wizard->Of(WM_TCPDLG_READY).size(), GetParam().OpensDialog ? 1u : 0u);
  EXPECT_EQ(Wizard->IsEnabled(), !GetParam().OpensDialog);
}

// One case for each entry of the list.
INSTANTIATE_TEST_SUITE_P(Links, LinkChoiceTest,
                         ::testing::Values(LinkCase{0, false}, LinkCase{1, true}, LinkCase{2, false}));

TEST_F(DownloadPagesTest, ReconnectOpensTheTcpIpDialogOnlyWhileTcpIpIsChosen) {
  Open();
  Click(*Page1, res::kIdcDownloadReconnect);  // USB chosen: nothing
  EXPECT_TRUE(Wizard->Of(WM_TCPDLG_READY).empty());
  EXPECT_TRUE(Wizard->IsEnabled());

  Page1->Item(res::kIdcDownloadLinkList).SetSelection(1);
  Page1->Command(res::kIdcDownloadLinkList, ui::Notify::SelChange);
  Run();
  // Closes the newest dialog, hence back(): earlier announcements belong to dialogs that are
  // closed already. A failed assertion leaves only the lambda.
  auto closeDialog = [&] {
    auto* dialog = dynamic_cast<ui::Dialog*>(Loop->Find(static_cast<ui::WindowId>(Wizard->Of(WM_TCPDLG_READY).back().WParam)));
    ASSERT_NE(dialog, nullptr);
    dialog->Command(ui::IDCANCEL);
    Run();
  };
  closeDialog();
  Click(*Page1, res::kIdcDownloadReconnect);
  // One dialog from the choice and one from the button.
  EXPECT_EQ(Wizard->Of(WM_TCPDLG_READY).size(), 2u);
  EXPECT_FALSE(Wizard->IsEnabled());
  closeDialog();
  EXPECT_EQ(Wizard->Of(WM_SET_LINK).size(), 1u) << "reconnecting chooses no link";
}

// ---- Page 2: the fetch ----

TEST_F(DownloadPagesTest, ANewSettingsFileFetches100msAfterPage2IsShownWithTheStatusTextsInOrder) {
  OpenOnPage2();  // no settings file yet: auto-update is on
  EXPECT_EQ(Page2->Item(res::kIdcDownloadAutoUpdate).Check(), 1);
  // Attached after page 2 is shown, so the list starts with the texts of the fetch.
  std::vector<std::string> shown;
  Watch(Page2->Item(res::kIdcDownloadFetchStatus), shown);

  // 99 ms and then 1 ms pin the delay down to the millisecond: nothing may start early, and the
  // fetch may not come late.
  Advance(99);
  EXPECT_TRUE(Fetcher->Starts.empty());
  Advance(1);
  ASSERT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_EQ(Fetcher->Starts[0], Shown + 100ms);
  EXPECT_EQ(Fetcher->Request.Url, FirmwareUrl());
  // The page asks for both the status texts and the result to be sent to itself.
  EXPECT_EQ(Fetcher->Request.StatusWindow, Page2->Id());
  EXPECT_EQ(Fetcher->Request.DoneWindow, Page2->Id());

  const std::vector<std::string> phases = {"", "Resolving name for firmware.vq-velkor9.invalid",
                                           "Connected to socket address", "Read 4095 bytes", "Read 8190 bytes", ""};
  // Plays the texts a fetch reports, by hand and in order; Run then delivers them together with
  // the result.
  for (const auto& text : phases) Fetcher->Status(text);
  const std::vector<std::uint8_t> file = ImageBytes(600);
  Fetcher->Succeed(file);
  Run();

  // The first text is the one the line shows already.
  std::vector<std::string> expected(phases.begin() + 1, phases.end());
  expected.push_back("Download Successful");
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(NewImageTexts(), (std::vector<std::string>{"VQ-VELKOR9", "2.00", "2027/03/01"}));
  // For a fetched image the address stands where the path of a file from disk would be.
  EXPECT_EQ(Text2(res::kIdcDownloadImagePath), FirmwareUrl());
  EXPECT_TRUE(Page2->FetchedImageLoaded());
  EXPECT_EQ(Wizard->HandOvers(), (std::vector<std::uint32_t>{WM_DL_SET_IMAGE, WM_DL_SET_VERSION, WM_DL_SET_DATE}));
  const HandedOver h = LastHandOver();
  // The payload alone is handed over: 600 bytes, without the header.
  EXPECT_EQ(h.Size, 600u);
  EXPECT_EQ(h.Bytes, PayloadOf(file));
  EXPECT_EQ(h.Version, "2.00");
  EXPECT_EQ(h.Date, "2027/03/01");

  // Long enough for several retries at 10 seconds each, so a timer left running would be noticed.
  Advance(60000);
  EXPECT_EQ(Fetcher->Starts.size(), 1u) << "a fetched image ends the fetching";
}

struct RetryCase {
  const char* Name;
  // Plays how one attempt ends. It is called once per attempt, so it must work repeatedly on the
  // same fetcher.
  std::function<void(test::ScriptedFetcher&)> End;
  std::string Shows;
};

class FetchRetryTest : public DownloadPagesTest, public ::testing::WithParamInterface<RetryCase> {};

// Plays three unsuccessful attempts and checks the time of the next start after each. The 10
// seconds count from the end of a fetch and not from its start: the first begins 100 ms after page
// 2 is shown and ends at 137 ms, so the second must begin at 10137 ms.
TEST_P(FetchRetryTest, AFetchThatBringsNoImageShowsWhyAndIsTriedAgainEvery10Seconds) {
  OpenOnPage2();
  Advance(100);
  milliseconds ended{0};
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(Fetcher->Starts.size(), static_cast<std::size_t>(attempt + 1));
    // Lets start and end fall at different times; without it the test could not tell which of the
    // two the wait is counted from.
    Advance(37);  // the fetch takes a while
    GetParam().End(*Fetcher);
    Run();
    ended = Now();
    EXPECT_EQ(Text2(res::kIdcDownloadFetchStatus), GetParam().Shows);
    // One millisecond short of the retry, when no new start may be there yet.
    Advance(9999);
    EXPECT_EQ(Fetcher->Starts.size(), static_cast<std::size_t>(attempt + 1));
    Advance(1);
    ASSERT_EQ(Fetcher->Starts.size(), static_cast<std::size_t>(attempt + 2));
    EXPECT_EQ(Fetcher->Starts.back(), ended + 10000ms);
  }
  EXPECT_TRUE(Wizard->Of(WM_DL_SET_IMAGE).empty());
  EXPECT_EQ(NewImageTexts(), (std::vector<std::string>{"NONE", "NONE", "NONE"}));
  EXPECT_FALSE(Page2->Image().has_value());
}

// A transfer that fails is told apart from one that brings a file the page cannot use. Unlike a
// file opened from disk, a fetched image must carry exactly the expected model name, capitals
// included, and a payload; an empty answer or a web page is refused in the same way.
INSTANTIATE_TEST_SUITE_P(
    Ends, FetchRetryTest,
    ::testing::Values(
        RetryCase{"Failed", [](test::ScriptedFetcher& f) { f.Fail("Couldn't resolve host name"); },
                  "Download Unsuccessful"},
        RetryCase{"AnotherModel", [](test::ScriptedFetcher& f) { f.Succeed(ImageBytes(600, "VQ-VELKOR8")); },
                  "The file was not found"},
        RetryCase{"ModelInSmallLetters", [](test::ScriptedFetcher& f) { f.Succeed(ImageBytes(600, "vq-velkor9")); },
                  "The file was not found"},
        RetryCase{"NothingFetched", [](test::ScriptedFetcher& f) { f.Succeed({}); }, "The file was not found"},
        RetryCase{"NoPayload", [](test::ScriptedFetcher& f) { f.Succeed(ImageBytes(0)); }, "The file was not found"},
        RetryCase{"AnErrorPage",
                  [](test::ScriptedFetcher& f) {
                    // 39 characters, far shorter than an image header, so it cannot be read as an
                    // image.
                    const std::string page = "<html><body>404 Not Found</body></html>";
                    f.Succeed({page.begin(), page.end()});
                  },
                  "The file was not found"}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.Name); });

// A refused start is not listed in Starts, yet it must lead to the same text and the same wait as
// a failed fetch. The successful one is therefore due at 100 ms plus 10 s, that is 10100 ms after
// page 2 was shown.
TEST_F(DownloadPagesTest, AFetchThatCannotStartCountsAsFailedAndIsTriedAgain10sLater) {
  OpenOnPage2();
  Fetcher->RefuseStart = true;
  Advance(100);
  EXPECT_EQ(Text2(res::kIdcDownloadFetchStatus), "Download Unsuccessful");
  Fetcher->RefuseStart = false;
  Advance(9999);
  EXPECT_TRUE(Fetcher->Starts.empty());
  Advance(1);
  ASSERT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_EQ(Fetcher->Starts[0], Shown + 10100ms);
}

TEST_F(DownloadPagesTest, StatusAndResultOfAFetchThatIsNoLongerCurrentAreIgnored) {
  OpenOnPage2();
  Advance(100);
  // The tag marks which fetch a message belongs to. It is noted now because cancelling ends that
  // fetch.
  const std::intptr_t stale = Fetcher->Tag;
  Fetcher->Status("Request sent");
  Run();
  ToggleAutoUpdate();  // off: the fetch is cancelled
  EXPECT_EQ(Fetcher->Cancels, 1);
  EXPECT_EQ(Text2(res::kIdcDownloadFetchStatus), "") << "the half-done fetch's text goes with it";
  // What the cancelled fetch had posted already arrives after.
  Fetcher->Tag = stale;
  Fetcher->Status("Response received");
  Fetcher->Tag = 0;
  Fetcher->SucceedAs(stale, ImageBytes(600));
  Run();
  EXPECT_EQ(Text2(res::kIdcDownloadFetchStatus), "");
  EXPECT_TRUE(Wizard->Of(WM_DL_SET_IMAGE).empty());
  // Also shows that the cancelled fetch left no retry behind.
  Advance(30000);
  EXPECT_EQ(Fetcher->Starts.size(), 1u);
}

TEST_F(DownloadPagesTest, TheAutoUpdateBoxStartsAndStopsTheFetchAndIsRemembered) {
  OpenOnPage2();
  // Comes before the 100 ms are over, so it has to stop a waiting start and not a running fetch.
  ToggleAutoUpdate();  // off before the first fetch
  EXPECT_EQ(Settings().AutoUpdate, 0);
  Advance(20000);
  EXPECT_TRUE(Fetcher->Starts.empty());

  ToggleAutoUpdate();  // on: 100 ms later
  EXPECT_EQ(Settings().AutoUpdate, 1);
  // Ticking the box starts a new wait, and the 100 ms count from here and not from when the page
  // was shown.
  const milliseconds ticked = Now();
  Advance(100);
  ASSERT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_EQ(Fetcher->Starts[0], ticked + 100ms);
  // The failure starts the 10-second wait, which the next toggle must end; 30 seconds without a
  // new start prove it.
  Fetcher->Fail("timeout");
  Run();
  ToggleAutoUpdate();  // off while the retry waits
  Advance(30000);
  EXPECT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_EQ(Settings().AutoUpdate, 0);
}

TEST_F(DownloadPagesTest, OnceAFetchedImageIsLoadedTheBoxOnlyStoresTheChoice) {
  OpenOnPage2();
  Advance(100);
  Fetcher->Succeed(ImageBytes(300));
  Run();
  // Off and on again. Before an image was fetched this pair would have started a new fetch; now
  // just the stored setting changes, and the status line and the image stay.
  ToggleAutoUpdate();
  EXPECT_EQ(Settings().AutoUpdate, 0);
  ToggleAutoUpdate();
  EXPECT_EQ(Settings().AutoUpdate, 1);
  Advance(30000);
  EXPECT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_EQ(Fetcher->Cancels, 0);
  EXPECT_EQ(Text2(res::kIdcDownloadFetchStatus), "Download Successful");
  EXPECT_EQ(Wizard->Of(WM_DL_SET_IMAGE).size(), 1u);
}

// ---- Page 2: images from disk ----

struct RememberedCase {
  const char* Name;
  // False leaves the path in the settings but writes no file there, as if it had been deleted
  // since.
  bool FileThere;
};

class RememberedImageTest : public DownloadPagesTest, public ::testing::WithParamInterface<RememberedCase> {};

// Covers the path taken without the user doing anything: the settings name a file, and page 2
// loads it when shown. If the file is missing, one message box says so and the page stays as if no
// image had been remembered.
TEST_P(RememberedImageTest, WithAutoUpdateOffTheImageLastOpenedIsLoadedWhenThePageIsShown) {
  const std::string path = Folder.Path("last.vqf");
  // The model differs from the one a fetched image must have; a file from disk is accepted all the
  // same.
  const std::vector<std::uint8_t> file = ImageBytes(700, "OTHER-MODEL", "1.10", "2026/01/02");
  if (GetParam().FileThere) WriteFile(path, file);
  StoreSettings(false, path);
  OpenOnPage2();
  Advance(20000);
  EXPECT_TRUE(Fetcher->Starts.empty()) << "auto-update is off";
  // The remembered file is loaded without asking through the file dialog.
  EXPECT_EQ(Files.Opened, 0);

  if (GetParam().FileThere) {
    EXPECT_TRUE(Boxes.Texts.empty());
    EXPECT_EQ(NewImageTexts(), (std::vector<std::string>{"OTHER-MODEL", "1.10", "2026/01/02"}));
    EXPECT_EQ(Text2(res::kIdcDownloadImagePath), path);
    EXPECT_EQ(LastHandOver().Bytes, PayloadOf(file));
    EXPECT_EQ(LastHandOver().Size, 700u);
    // The hand-over comes before the page says it is ready.
    ASSERT_FALSE(Wizard->Of(WM_PAGE2_READY).empty());
    EXPECT_EQ(Wizard->HandOvers().size(), 3u);
  } else {
    EXPECT_EQ(Boxes.Texts, (std::vector<std::string>{"File Not found"}));
    EXPECT_EQ(NewImageTexts(), (std::vector<std::string>{"NONE", "NONE", "NONE"}));
    EXPECT_TRUE(Wizard->HandOvers().empty());
    EXPECT_FALSE(Page2->Image().has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RememberedImageTest,
                         ::testing::Values(RememberedCase{"FileThere", true}, RememberedCase{"FileGone", false}),
                         [](const ::testing::TestParamInfo<RememberedCase>& info) {
                           return std::string(info.param.Name);
                         });

// The cancelled dialog comes first, while nothing is loaded or remembered, so a hand-over or a
// stored path could come from nowhere else.
TEST_F(DownloadPagesTest, OpeningAFileLoadsItRemembersItAndACancelledDialogChangesNothing) {
  StoreSettings(false);
  OpenOnPage2();
  Click(*Page2, res::kIdcDownloadOpen);
  // Checks the page's constant as well as its literal text, so a change of the constant is noticed
  // too.
  EXPECT_EQ(Files.Filter, CDownloadSub2::kFileFilter);
  EXPECT_EQ(Files.Filter, "Device Files (*.vqf);;All Files (*.*)");
  Files.Answer(std::nullopt);
  Run();
  EXPECT_TRUE(Wizard->HandOvers().empty());
  EXPECT_EQ(Settings().LastImageValid, 0);

  const std::string path = Folder.Path("new.vqf");
  // 513 is 0x201, so two bytes of the size field are in use and a mix-up of their order would
  // show.
  const std::vector<std::uint8_t> file = ImageBytes(513, "ANY", "3.01", "2027/12/31");
  WriteFile(path, file);
  OpenFile(path);
  EXPECT_EQ(NewImageTexts(), (std::vector<std::string>{"ANY", "3.01", "2027/12/31"}));
  EXPECT_EQ(Text2(res::kIdcDownloadImagePath), path);
  EXPECT_EQ(Wizard->HandOvers(), (std::vector<std::uint32_t>{WM_DL_SET_IMAGE, WM_DL_SET_VERSION, WM_DL_SET_DATE}));
  EXPECT_EQ(LastHandOver().Bytes, PayloadOf(file));
  const SettingsRecord record = Settings();
  EXPECT_EQ(record.LastImageValid, 1);
  EXPECT_EQ(std::string(record.LastImagePath), path);
  // Storing the path must leave the auto-update choice in the same record alone.
  EXPECT_EQ(record.AutoUpdate, 0);
}

// The record keeps 1023 characters and the terminator: a longer path would name another file next time.
TEST_F(DownloadPagesTest, APathIsRememberedWhenTheRecordHoldsItWholeWithItsTerminator) {
  StoreSettings(false);
  OpenOnPage2();
  // A file at a path of exactly `length` characters, in folders of the test's own.
  const auto fileAt = [this](std::size_t length) {
    std::string path = Folder.Path("p" + std::to_string(length));
    std::filesystem::create_directory(path);
    // Splits the path into parts of 200 characters, as Linux file systems commonly limit a single
    // name to 255. The loop stops with 10 to 210 characters left, which is room enough for a
    // slash, a name and the extension.
    while (length - path.size() > 210) {
      path += "/" + std::string(200, 'd');
      std::filesystem::create_directory(path);
    }
    // The 5 stands for the slash and .vqf, so the path ends up at exactly the requested length.
    path += "/" + std::string(length - path.size() - 5, 'f') + ".vqf";
    WriteFile(path, ImageBytes(10));
    return path;
  };
  const std::string fits = fileAt(1023);
  ASSERT_EQ(fits.size(), 1023u);
  OpenFile(fits);
  EXPECT_EQ(std::string(Settings().LastImagePath), fits);
  EXPECT_EQ(Settings().LastImageValid, 1);

  // One character more would fill the record with no room for the terminator. The file is still
  // loaded, but the settings go on naming the previous one instead of a shortened path.
  const std::string tooLong = fileAt(1024);
  ASSERT_EQ(tooLong.size(), 1024u);
  OpenFile(tooLong);
  EXPECT_EQ(Text2(res::kIdcDownloadImagePath), tooLong) << "loaded all the same";
  EXPECT_EQ(std::string(Settings().LastImagePath), fits);
}

TEST_F(DownloadPagesTest, ARefusedFileShowsWhyAndKeepsTheImageLoadedBefore) {
  StoreSettings(false);
  OpenOnPage2();
  const std::string good = Folder.Path("good.vqf");
  const std::vector<std::uint8_t> goodFile = ImageBytes(256);
  WriteFile(good, goodFile);
  OpenFile(good);

  // The header still declares 512 bytes while just 511 follow, so the file is cut short by a
  // single byte.
  std::vector<std::uint8_t> cut = ImageBytes(512);
  cut.resize(cut.size() - 1);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> refused = {
      {"cut.vqf", cut}, {"header.vqf", {1, 2, 3}}};
  for (const auto& [name, bytes] : refused) WriteFile(Folder.Path(name), bytes);
  // A path with nothing there and a path that is a folder. The missing one stands first, so the
  // first message box is the one whose text is checked exactly.
  std::vector<std::string> paths = {Folder.Path("missing.vqf"), Folder.Folder};
  for (const auto& [name, bytes] : refused) paths.push_back(Folder.Path(name));

  for (const auto& path : paths) {
    const std::size_t boxes = Boxes.Texts.size();
    OpenFile(path);
    // One box per refused file. For the cut, headerless and folder cases the test asks only that
    // some reason is given and leaves the wording open.
    ASSERT_EQ(Boxes.Texts.size(), boxes + 1) << path;
    EXPECT_FALSE(Boxes.Texts.back().empty()) << path;
  }
  EXPECT_EQ(Boxes.Texts[0], "File Not found");
  // The one hand-over is that of the good file; the fields, the kept image and the stored path
  // must still be its own too.
  EXPECT_EQ(Wizard->Of(WM_DL_SET_IMAGE).size(), 1u);
  EXPECT_EQ(Text2(res::kIdcDownloadImagePath), good);
  EXPECT_EQ(Page2->Image()->Payload, PayloadOf(goodFile));
  EXPECT_EQ(std::string(Settings().LastImagePath), good);
}

// A header that declares no payload is a file with no image in it: the page shows the header and the
// path and remembers the file, as for any other, and the controller is handed no image, so the one
// opened before cannot be written by mistake.
TEST_F(DownloadPagesTest, AHeaderThatDeclaresNoPayloadIsShownAndRememberedAndReplacesTheImageWithNone) {
  StoreSettings(false);
  OpenOnPage2();
  const std::string good = Folder.Path("good.vqf");
  WriteFile(good, ImageBytes(256));
  OpenFile(good);
  // Makes sure an image is in place, as otherwise the later size of 0 would not prove that it was
  // replaced.
  ASSERT_EQ(LastHandOver().Size, 256u);

  // A declared size below zero must be treated like 0 and not as a huge unsigned number.
  for (const std::int32_t declared : {0, -1}) {
    SCOPED_TRACE(declared);
    const std::string empty = Folder.Path("empty" + std::to_string(declared) + ".vqf");
    std::vector<std::uint8_t> bytes = ImageBytes(0, "EMPTY", "0.01", "2026/06/06");
    // Overwrites the size field, low byte first. Converting to unsigned before shifting gives four
    // bytes of 0xFF for -1.
    for (int i = 0; i < 4; ++i) bytes[292 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(declared) >> (8 * i));
    WriteFile(empty, bytes);
    OpenFile(empty);
    EXPECT_TRUE(Boxes.Texts.empty());
    EXPECT_EQ(NewImageTexts(), (std::vector<std::string>{"EMPTY", "0.01", "2026/06/06"}));
    EXPECT_EQ(Text2(res::kIdcDownloadImagePath), empty);
    // The hand-over does take place, with size 0 and no bytes. Left out altogether, the controller
    // would keep the earlier 256 bytes.
    EXPECT_EQ(LastHandOver().Size, 0u);
    EXPECT_TRUE(LastHandOver().Bytes.empty());
    EXPECT_EQ(std::string(Settings().LastImagePath), empty);
    // The page holds an image whose payload is empty, which is not the same as holding none.
    ASSERT_TRUE(Page2->Image().has_value());
    EXPECT_TRUE(Page2->Image()->Payload.empty());
  }
}

TEST_F(DownloadPagesTest, OpeningAFileAfterAFetchedImageReplacesIt) {
  OpenOnPage2();
  Advance(100);
  Fetcher->Succeed(ImageBytes(1000));
  Run();
  const std::string path = Folder.Path("mine.vqf");
  // Much smaller than the fetched image and with other texts, so leftovers of the first one would
  // be noticed.
  const std::vector<std::uint8_t> file = ImageBytes(10, "MINE", "0.9", "2020/02/02");
  WriteFile(path, file);
  OpenFile(path);
  // The flag tells where the current image came from and must go back when a file takes over.
  EXPECT_FALSE(Page2->FetchedImageLoaded());
  EXPECT_EQ(Wizard->Of(WM_DL_SET_IMAGE).size(), 2u);
  const HandedOver h = LastHandOver();
  EXPECT_EQ(h.Size, 10u);
  EXPECT_EQ(h.Bytes, PayloadOf(file));
  EXPECT_EQ(h.Version, "0.9");
  EXPECT_EQ(h.Date, "2020/02/02");
  EXPECT_EQ(Text2(res::kIdcDownloadImagePath), path);
}

// An image from disk is the user's choice: no fetch, under way or to come, may replace it.
TEST_F(DownloadPagesTest, OpeningAFileStopsTheFetchUnderWayAndItsRetries) {
  OpenOnPage2();
  const std::string path = Folder.Path("mine.vqf");
  const std::vector<std::uint8_t> file = ImageBytes(10, "MINE");
  WriteFile(path, file);

  Advance(100);
  Fetcher->Status("Sending request...");
  Run();
  // Noted before the file is opened, because opening it cancels this fetch and the tag is needed
  // for the late success below.
  const std::intptr_t running = Fetcher->Tag;
  OpenFile(path);
  EXPECT_EQ(Fetcher->Cancels, 1);
  EXPECT_FALSE(Fetcher->Busy());
  EXPECT_EQ(Text2(res::kIdcDownloadFetchStatus), "");
  // Even a success the fetch had posted just before is not taken.
  Fetcher->SucceedAs(running, ImageBytes(2000));
  Run();
  Advance(60000);
  // Neither the late success nor a retry may lead to another start, and the one hand-over is that
  // of the file.
  EXPECT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_EQ(Wizard->Of(WM_DL_SET_IMAGE).size(), 1u);
  EXPECT_EQ(Page2->Image()->Model, "MINE");
  EXPECT_EQ(Settings().AutoUpdate, 1) << "the choice stays for the next run";

  // Ticking the box again is a new request.
  ToggleAutoUpdate();
  ToggleAutoUpdate();
  Advance(100);
  EXPECT_EQ(Fetcher->Starts.size(), 2u);
}

TEST_F(DownloadPagesTest, OpeningAFileWhileARefusedFetchWaitsForItsRetryStopsTheRetry) {
  OpenOnPage2();
  Advance(100);
  // A good transfer of the wrong model: the fetch is over and its retry waits. That differs from a
  // fetch under way, which would have to be cancelled and its text cleared.
  Fetcher->Succeed(ImageBytes(50, "VQ-VELKOR8"));
  Run();
  ASSERT_EQ(Text2(res::kIdcDownloadFetchStatus), "The file was not found");
  const std::string path = Folder.Path("mine.vqf");
  WriteFile(path, ImageBytes(10));
  OpenFile(path);
  EXPECT_EQ(Text2(res::kIdcDownloadFetchStatus), "The file was not found") << "the last fetch's result stays";
  Advance(60000);
  EXPECT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_EQ(Fetcher->Cancels, 0) << "nothing was under way";
}

// ---- Page 2 once the download has started ----

TEST_F(DownloadPagesTest, MovingOnToTheDownloadStopsTheFetch) {
  OpenOnPage2();
  Advance(100);
  ASSERT_TRUE(Fetcher->Busy());
  // Leaves page 2 with the fetch still running; showing page 3 is what has to end it.
  Next();
  EXPECT_TRUE(Page3->Created());
  EXPECT_EQ(Fetcher->Cancels, 1);
  Advance(60000);
  EXPECT_EQ(Fetcher->Starts.size(), 1u);
  EXPECT_TRUE(Wizard->Of(WM_DL_SET_IMAGE).empty());
}

TEST_F(DownloadPagesTest, OnceTheDownloadHasStartedTheImageCannotChange) {
  StoreSettings(false);
  OpenOnPage2();
  const std::string first = Folder.Path("first.vqf");
  const std::string second = Folder.Path("second.vqf");
  WriteFile(first, ImageBytes(10, "FIRST"));
  WriteFile(second, ImageBytes(20, "SECOND"));
  OpenFile(first);

  // The file dialog is still open when the download starts; its answer comes too late.
  Click(*Page2, res::kIdcDownloadOpen);
  Next();
  Files.Answer(second);
  Run();
  EXPECT_EQ(Wizard->Of(WM_DL_SET_IMAGE).size(), 1u);
  EXPECT_EQ(Page2->Image()->Model, "FIRST");
  EXPECT_EQ(NewImageTexts()[0], "FIRST");
  // The refused file must not be remembered either, or the next run would load it.
  EXPECT_EQ(std::string(Settings().LastImagePath), first);

  // Back on page 2, neither the box nor the Open button brings another image.
  Wizard->Command(kWizardBackId);
  Run();
  // The setting was off, so this ticks the box. Before the download that would have started a
  // fetch 100 ms later.
  ToggleAutoUpdate();
  Advance(20000);
  EXPECT_TRUE(Fetcher->Starts.empty());
  OpenFile(second);
  EXPECT_EQ(Wizard->Of(WM_DL_SET_IMAGE).size(), 1u);
  EXPECT_EQ(Page2->Image()->Model, "FIRST");
}

// ---- Page 3 ----

struct ProgressCase {
  const char* Name;
  int Blocks;
  // Text sent after the last block, which the page appends to its log unchanged; the line breaks
  // are part of it.
  std::string Ending;
  // The whole expected log, from the starting line to the ending.
  std::string Log;
};

// On the last page, the controller's reports of a download of `blocks` blocks, each after its block.
class Page3Test : public DownloadPagesTest {
 protected:
  // Walks to page 3 with auto-update off, so no fetch is involved.
  void SetUp() override {
    StoreSettings(false);
    Open();
    Next();
    Next();
  }
  // Announces the total, then reports one block after another. WParam is the number of blocks
  // sent, LParam the bytes sent so far at 256 per block, with 0 for the last one, which makes the
  // page write Block END. The reports are posted together and handled in one run.
  void Play(int blocks) {
    Send(*Page3, WM_BLOCK_TOTAL, static_cast<std::uintptr_t>(blocks), 0);
    for (int sent = 1; sent <= blocks; ++sent) {
      Loop->Post({Page3->Id(), WM_BLOCK_PROGRESS, static_cast<std::uintptr_t>(sent), sent == blocks ? 0 : sent * 256, {}});
    }
    Run();
  }
};

class ProgressTest : public Page3Test, public ::testing::WithParamInterface<ProgressCase> {};

// Stands in the log as soon as page 3 is shown, so each expected log begins with it.
const std::string kStart = "Firmware download start now!!!\r\n";
const std::string kCompleted = "Firmware Download Completed!!!\r\n";
const std::string kWatchdog = "\r\nDisconnected!!!\r\nRestart Firmware Download Wizard\r\n";

// The percentage is rounded down: with three blocks the lines read 33, 66 and 100. The total also
// sets the bar's range, which then runs from 1 to the number of blocks instead of the initial 0 to
// 100.
TEST_P(ProgressTest, TheLogGetsOneLineForEachNewPercentageThenTheEnding) {
  Play(GetParam().Blocks);
  Send(*Page3, WM_PROGRESS_TEXT, GetParam().Ending);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadLog).Text(), GetParam().Log);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadProgress).RangeMin(), 1);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadProgress).RangeMax(), GetParam().Blocks);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadProgress).Position(), GetParam().Blocks);
}

// One block goes straight to 100 percent, the smallest download there is. The second case ends
// with a text that opens with a line break of its own and must be appended as it is.
INSTANTIATE_TEST_SUITE_P(
    Downloads, ProgressTest,
    ::testing::Values(
        ProgressCase{"OneBlock", 1, kCompleted, kStart + "Progress = 100%,  Block END\r\n" + kCompleted},
        ProgressCase{"ThreeBlocks", 3, kWatchdog,
                     kStart + "Progress = 33%,  Block000\r\nProgress = 66%,  Block000\r\nProgress = 100%,  Block END\r\n" +
                         kWatchdog}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.Name); });

// With 1000 blocks a percent takes ten of them. Nine blocks round down to 0 percent and write no
// line, though the bar moves; the tenth gives 1 percent. After that, only reports that change the
// percentage may add a line.
TEST_F(Page3Test, AThousandBlocksWriteNothingBeforeTheTenthAndThenOneLinePerPercent) {
  Send(*Page3, WM_BLOCK_TOTAL, 1000, 0);
  for (int sent = 1; sent <= 9; ++sent) Send(*Page3, WM_BLOCK_PROGRESS, static_cast<std::uintptr_t>(sent), sent * 256);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadLog).Text(), kStart);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadProgress).Position(), 9);
  // The block figure in the line counts units of 1024 bytes, rounded down: 2560 gives 002. In the
  // same way 500 blocks are 128000 bytes, hence Block125 at 50 percent.
  Send(*Page3, WM_BLOCK_PROGRESS, 10, 2560);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadLog).Text(), kStart + "Progress =  1%,  Block002\r\n");

  for (int sent = 11; sent <= 1000; ++sent) {
    Loop->Post({Page3->Id(), WM_BLOCK_PROGRESS, static_cast<std::uintptr_t>(sent), sent == 1000 ? 0 : sent * 256, {}});
  }
  Run();
  Send(*Page3, WM_PROGRESS_TEXT, kCompleted);
  std::vector<std::string> lines;
  const std::string& log = Page3->Item(res::kIdcDownloadLog).Text();
  // Splits the log at its line ends and steps over the two characters. It relies on the log ending
  // with a line break, which the completion text brings.
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 102u);  // the start, 100 percentages, the completion
  EXPECT_EQ(lines[1], "Progress =  1%,  Block002");
  EXPECT_EQ(lines[2], "Progress =  2%,  Block005");
  EXPECT_EQ(lines[50], "Progress = 50%,  Block125");
  EXPECT_EQ(lines[99], "Progress = 99%,  Block247");
  EXPECT_EQ(lines[100], "Progress = 100%,  Block END");
  EXPECT_EQ(lines[101], "Firmware Download Completed!!!");
}

TEST_F(Page3Test, TheLogOnlyGrowsAtItsEndWhereverTheUserLeftTheCaret) {
  ui::Control& log = Page3->Item(res::kIdcDownloadLog);
  // Counts changes of the text as a whole. Staying at 0 proves that the page appends and does not
  // rewrite its log.
  int replaced = 0;
  std::vector<ui::Control::Insertion> insertions;
  log.Observe([&](ui::Control& c, ui::Control::Field f) {
    if (f == ui::Control::Field::Text) ++replaced;
    if (f == ui::Control::Field::TextInserted) insertions.push_back(c.LastInsertion());
  });
  // Puts the caret inside the starting line. A page that simply inserted at the caret would split
  // that line.
  log.SetCaret(3);  // the user clicked into the log
  Play(3);
  log.SetCaret(0);
  Send(*Page3, WM_PROGRESS_TEXT, kCompleted);

  EXPECT_EQ(replaced, 0);
  // Three percentage lines and the completion text.
  ASSERT_EQ(insertions.size(), 4u);
  // Walks along the insertions: each must begin exactly where the text ended before it, and the
  // last must reach the end of the log.
  std::size_t end = kStart.size();
  for (const auto& insertion : insertions) {
    EXPECT_EQ(insertion.Position, end);
    end += insertion.Length;
  }
  EXPECT_EQ(end, log.Text().size());
  EXPECT_EQ(log.Caret(), log.Text().size());
}

TEST_F(Page3Test, ProgressBeforeAnyTotalMovesTheBarAndWritesNoLine) {
  // Without a total there is no percentage to work out, so the page must get by without dividing
  // by it and just move the bar.
  Send(*Page3, WM_BLOCK_PROGRESS, 4, 1024);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadProgress).Position(), 4);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadLog).Text(), kStart);
  // The early report must not disturb what follows: a total and two blocks give the usual lines at
  // 50 and 100 percent.
  Play(2);
  EXPECT_EQ(Page3->Item(res::kIdcDownloadLog).Text(),
            kStart + "Progress = 50%,  Block000\r\nProgress = 100%,  Block END\r\n");
}

// ---- Against a web server of the test's own ----

class DownloadPagesFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Takes proxy settings out of the environment, so that a request to the local server is not
    // sent to a proxy by a client that follows these variables.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }
  // The address is shared by the whole program, so the normal one is put back for the tests that
  // follow.
  ~DownloadPagesFetchTest() override { SetFirmwareUrl(kFirmwareUrl); }

  // Opens the wizard and shows page 2, which fetches from `url` with the real fetcher.
  void OpenOnPage2(const std::string& url) {
    // Set before page 2 exists, so its fetch finds the test server's address whenever it reads it.
    SetFirmwareUrl(url);
    auto wizard = std::make_unique<RecordingWizard>();
    // Built without a fetcher argument, so the page brings its own, in contrast to AddPages.
    auto page2 = std::make_unique<CDownloadSub2>();
    Page2 = page2.get();
    wizard->AddPage(std::make_unique<CDownloadSub1>(), res::kIddDownloadSub1);
    wizard->AddPage(std::move(page2), res::kIddDownloadSub2);
    Wizard = wizard.get();
    // The callback runs when the wizard has closed, which gives the test something to wait for.
    ui::OpenModal(nullptr, std::move(wizard), [this](int) { Closed = true; });
    Wizard->Command(kWizardNextId);
    // Attached before the loop runs, so no text of the fetch can be missed. No settings file
    // exists in the new folder, so auto-update is on.
    Watch(Page2->Item(res::kIdcDownloadFetchStatus), Shown);
  }
  std::string Status() { return Page2->Item(res::kIdcDownloadFetchStatus).Text(); }

  InTempFolder Folder;
  // Real time, since a real transfer cannot be moved along by hand; these tests therefore wait for
  // conditions and not for a set time.
  ui::SteadyClock Clock;
  ui::EventLoop Loop{Clock};
  RecordingWizard* Wizard = nullptr;
  CDownloadSub2* Page2 = nullptr;
  std::vector<std::string> Shown;
  bool Closed = false;
};

TEST_F(DownloadPagesFetchTest, TheImageIsFetchedFromTheServerWithItsStatusTextsInOrder) {
  const std::vector<std::uint8_t> file = ImageBytes(20000);
  test::LocalHttpServer server({{{{test::LocalHttpServer::Response("200 OK", std::string(file.begin(), file.end()))}}}});
  OpenOnPage2(server.Url());
  // The date is the last of the three hand-over messages, so the image and the version have passed
  // by then as well.
  ASSERT_TRUE(test::RunUntil(Loop, [&] { return !Wizard->Of(WM_DL_SET_DATE).empty(); }));

  // Every phase, in order (the first, empty, text is what the line shows already).
  const std::vector<std::string> phases = {"Resolving name for 127.0.0.1", "Resolved name for 127.0.0.1",
                                           "Connecting to socket address ", "Connected to socket address",
                                           "Sending request...", "Request sent", "Response received",
                                           "Read 20296 bytes", "", "Download Successful"};
  // Looks for the phases as a subsequence: other texts may stand between them, because how many
  // reads a transfer takes depends on the network. The search goes on behind each match, so a text
  // in the wrong place is reported as missing.
  auto at = Shown.begin();
  for (const auto& phase : phases) {
    // A read that came after the first second carries the rate too.
    at = std::find_if(at, Shown.end(), [&](const std::string& text) {
      return text == phase || (phase.rfind("Read ", 0) == 0 && text.rfind(phase + " (", 0) == 0);
    });
    ASSERT_NE(at, Shown.end()) << "\"" << phase << "\" missing or out of order in " << ::testing::PrintToString(Shown);
    ++at;
  }
  EXPECT_EQ(Page2->Item(res::kIdcDownloadImagePath).Text(), server.Url());
  const auto images = Wizard->Of(WM_DL_SET_IMAGE);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Bytes(), PayloadOf(file));
  // The one fetch was enough; nothing was asked for twice.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DownloadPagesFetchTest, ClosingTheWizardMidFetchCancelsItWithoutWaitingForTheServer) {
  // Headers and a little of the body, then nothing: the fetch would wait its 30 s stall time-out.
  test::LocalHttpServer server(
      {{{{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'x')}}, true}});
  // The server promises 5000 bytes and sends 100, so this fetch cannot finish by itself.
  OpenOnPage2(server.Url());
  // Waits until part of the body has been read, so the wizard is closed with the transfer truly
  // under way.
  ASSERT_TRUE(test::RunUntil(Loop, [&] { return Status().rfind("Read ", 0) == 0; }));

  const auto start = std::chrono::steady_clock::now();
  Wizard->Command(ui::IDCANCEL);
  ASSERT_TRUE(test::RunUntil(Loop, [&] { return Closed; }));
  // Real time, with a wide margin for a slow machine, yet well below the 30 seconds that waiting
  // for the stall time-out would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  test::Settle(Loop);  // whatever the fetch had posted goes nowhere
}

// ---- With the wizard's own controller ----

// The system lists no ports: the wizard tries the given one alone.
class NoListedPorts : public PortSource {
 public:
  // Reports success and adds nothing to the list, so no port of the machine the test runs on can
  // get in.
  bool Read(std::vector<ComPortInfo>&) override { return true; }
};

// Plays a whole download with the real controller: it finds the simulated unit, fills both pages
// with its values, takes a 600-byte image from disk and sends it in three blocks. Here the Next
// button follows the controller, so the test waits for it to be enabled before going on.
TEST(DownloadWizardTest, TheControllerAndThePagesTakeAnImageFromDiskIntoAUnitInItsBootLoader) {
  // Comes before StoreSettings, as the settings file is written to the current folder.
  InTempFolder folder;
  StoreSettings(false);
  const std::string path = folder.Path("new.vqf");
  const std::vector<std::uint8_t> file = ImageBytes(600, "ANY", "2.00", "2027/03/01");
  WriteFile(path, file);
  test::LinkEnvironment env;
  ui::RecordingMessageBoxService boxes;
  FileDialogStub files;
  vqsim::UnitOptions options;
  options.StartMode = vqsim::Mode::BootLoader;
  vqsim::Unit& unit = env.AddSerialUnit("/dev/ttyUSB0", options);

  auto wizard = std::make_unique<CDownloadMain>([&env] { return env.MakeSerialDevice(); }, env.Sockets(),
                                                std::make_unique<NoListedPorts>());
  wizard->SetGivenPorts({"/dev/ttyUSB0"});
  const auto [page1, page2, page3] = AddPages(*wizard, std::make_unique<test::ScriptedFetcher>());
  // Kept because ownership of the wizard moves on in the next line.
  CDownloadMain* w = wizard.get();
  ui::OpenModal(nullptr, std::move(wizard));
  env.RunUntilIdle();
  // Moves virtual time in steps of 10 ms, for 60 seconds at most, and asks the condition again at
  // the end. A condition that does not come true gives false instead of an endless loop.
  auto advanceUntil = [&](const std::function<bool()>& done) {
    for (int ms = 0; ms < 60000 && !done(); ms += 10) env.AdvanceBy(10ms);
    return done();
  };
  auto next = [&] { return w->Item(kWizardNextId).IsEnabled(); };

  // Waits for both the button and the version, as the two need not arrive at the same moment.
  ASSERT_TRUE(advanceUntil([&] { return next() && page1->Item(res::kIdcDownloadBootVersion).Text() != "NONE"; }));
  EXPECT_EQ(page1->Item(res::kIdcDownloadDeviceName).Text(), "VQ-Velkor9:Studio-A");
  EXPECT_EQ(page1->Item(res::kIdcDownloadBootVersion).Text(), "Ver1.05");

  w->Command(kWizardNextId);
  ASSERT_TRUE(advanceUntil([&] { return page2->Item(res::kIdcDownloadCurrentDate).Text() != ""; }));
  EXPECT_EQ(page2->Item(res::kIdcDownloadCurrentName).Text(), "VQ-VELKOR9:Studio-A");
  EXPECT_EQ(page2->Item(res::kIdcDownloadCurrentVersion).Text(), "Ver1.02");
  EXPECT_EQ(page2->Item(res::kIdcDownloadCurrentDate).Text(), "2026/11/30");
  EXPECT_FALSE(next()) << "no image yet";

  page2->Command(res::kIdcDownloadOpen);
  files.Answer(path);
  ASSERT_TRUE(advanceUntil(next));
  w->Command(kWizardNextId);
  // The finish button becoming enabled is the sign that the download is over, so the log and the
  // unit are examined after that.
  ASSERT_TRUE(advanceUntil([&] { return w->Item(kWizardFinishId).IsEnabled(); }));

  EXPECT_EQ(page3->Item(res::kIdcDownloadLog).Text(),
            "Firmware download start now!!!\r\n"
            "Progress = 33%,  Block000\r\nProgress = 66%,  Block000\r\nProgress = 100%,  Block END\r\n"
            "Firmware Download Completed!!!\r\n");
  const std::vector<std::uint8_t> payload = PayloadOf(file);
  std::string zeroFilled(payload.begin(), payload.end());
  // The unit receives whole blocks of 256 bytes. 600 bytes need three of them, so the last one is
  // filled up with zeros to 768.
  zeroFilled.resize(768, '\0');
  EXPECT_EQ(unit.ReceivedImage(), zeroFilled);
  // The unit reports the version and date of the new image, so these reached it along with the
  // bytes.
  EXPECT_EQ(unit.Version(), "2.00");
  EXPECT_EQ(unit.ReleaseDate(), "2027/03/01");
  EXPECT_TRUE(boxes.Texts.empty());
}

// Which page shows which value the unit told: its name on both, the boot loader's version on page 1, the
// image-side values on page 2.
TEST(DownloadValuePages, EachValueGoesToThePagesThatShowIt) {
  using M = protocol::ReplyMeaning;
  // The pages are bits of one mask, so a value for both pages carries the two joined.
  constexpr unsigned kBoth = CDownloadMain::kToPage1 | CDownloadMain::kToPage2;
  // The last two rows matter as well: a reply without a meaning and the FPGA version must go to no
  // page.
  const std::pair<M, unsigned> rows[] = {
      {M::DeviceName, kBoth},
      {M::UnitName, kBoth},
      {M::BootVersion, CDownloadMain::kToPage1},
      {M::AppVersion, CDownloadMain::kToPage2},
      {M::ReleaseDate, CDownloadMain::kToPage2},
      {M::None, 0u},
      {M::FpgaVersion, 0u},
  };
  for (const auto& [meaning, pages] : rows) {
    EXPECT_EQ(CDownloadMain::PagesFor(meaning), pages) << static_cast<int>(meaning);
  }
}

}  // namespace
}  // namespace vq
