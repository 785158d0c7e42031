// The wizard frame: page list, lazy page windows, Back/Next/Finish/Cancel and the button states.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/wizard_dialog.h"

namespace {

using vq::CWizardDialog;
using vq::CWizardPage;
using vq::kWizardBackId;
using vq::kWizardFinishId;
using vq::kWizardNextId;

// Pages still write here from their destructors, so the log is global and outlives the wizard, the
// loop and the fixture.
std::vector<std::string> g_log;

// The hidden frame 1003 marks the place for the pages: its corner at 7, 9 is where they must
// appear.
const ui::DialogTemplate kWizardTemplate{
    .Id = 500, .Caption = "Wizard", .Width = 320, .Height = 240,
    .Style = ui::ds::Caption | ui::ds::SysMenu | ui::ds::ModalFrame,
    .Controls = {{ui::ControlKind::Frame, 1003, "", {7, 9, 150, 80}, ui::cs::Hidden},
                 {ui::ControlKind::PushButton, kWizardBackId, "< Back", {60, 220, 50, 14}},
                 {ui::ControlKind::PushButton, kWizardNextId, "Next >", {110, 220, 50, 14}},
                 {ui::ControlKind::PushButton, kWizardFinishId, "Finish", {170, 220, 50, 14}},
                 {ui::ControlKind::PushButton, ui::IDCANCEL, "Cancel", {230, 220, 50, 14}}}};

// Pages are made as disabled child windows, so the wizard has to enable a page when it shows it.
ui::DialogTemplate PageTemplate(int id, int w, int h) {
  return {.Id = id, .Width = w, .Height = h, .Style = ui::ds::Child | ui::ds::Disabled,
          .Controls = {{ui::ControlKind::Edit, 200, "", {5, 5, 50, 12}}}};
}
const ui::DialogTemplate kPageA = PageTemplate(601, 100, 60);
const ui::DialogTemplate kPageB = PageTemplate(602, 100, 60);
const ui::DialogTemplate kPageC = PageTemplate(603, 300, 200);  // larger than the placeholder

// A page that answers as scripted and logs what it is asked.
struct Script {
  // For both directions 0 means the neighbouring page in the list, -1 means stay, and another
  // number is the template id of the page to jump to.
  int Next = 0;
  int Back = 0;
  bool Create = true;
  bool Kill = true;
  bool Cancel = true;
  bool Finish = true;
};

class TestPage : public CWizardPage {
 public:
  TestPage(std::string name, const ui::DialogTemplate& t, Script s = {})
      : CWizardPage(t), Name(std::move(name)), Answers(s) {}
  // Three events are logged apart for the end of a page: destroyPage for the page's own clean-up,
  // window for its window, and delete for the object.
  ~TestPage() override { g_log.push_back(Name + ":delete"); }

  bool OnCreatePage() override {
    // Counting the calls shows whether a page shown a second time was built again.
    ++Creations;
    return Answers.Create;
  }
  void OnDestroyPage() override { g_log.push_back(Name + ":destroyPage"); }
  bool OnKillActive() override {
    g_log.push_back(Name + ":kill");
    return Answers.Kill;
  }
  void OnSetActive() override { g_log.push_back(Name + ":setActive"); }
  bool OnQueryCancel() override {
    g_log.push_back(Name + ":queryCancel");
    return Answers.Cancel;
  }
  int OnWizardBack() override { return Answers.Back; }
  int OnWizardNext() override { return Answers.Next; }
  bool OnWizardFinish() override {
    g_log.push_back(Name + ":finish");
    return Answers.Finish;
  }

  std::string Name;
  Script Answers;
  int Creations = 0;

 protected:
  void OnDestroy() override { g_log.push_back(Name + ":window"); }
};

struct PageSpec {
  const char* Name;
  const ui::DialogTemplate* Template;
  Script Answers;
};

std::unique_ptr<CWizardDialog> MakeWizard(const std::vector<PageSpec>& pages) {
  auto wizard = std::make_unique<CWizardDialog>(kWizardTemplate);
  // The placeholder is named before the wizard opens, because the first page is placed during
  // opening.
  wizard->SetPlaceholderID(1003);
  for (const auto& p : pages) {
    // The template's id is given along with the page; jumps look pages up by it.
    wizard->AddPage(std::make_unique<TestPage>(p.Name, *p.Template, p.Answers), p.Template->Id);
  }
  return wizard;
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }

  // Opens the wizard modally over a stand-in main menu; the loop owns it from here on.
  CWizardDialog* Open(const std::vector<PageSpec>& pages) {
    auto wizard = MakeWizard(pages);
    // The plain pointer is taken before the move empties wizard. It must not be used once the loop
    // has destroyed an ended wizard.
    CWizardDialog* w = wizard.get();
    ui::OpenModal(nullptr, std::move(wizard), [this](int r) { Result = r; });
    return w;
  }
  // The unchecked cast holds because MakeWizard adds nothing but TestPage objects.
  static TestPage& Page(CWizardDialog& w, int i) { return static_cast<TestPage&>(*w.PageAt(i)); }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  // The callback overwrites this when the wizard ends, so 0 means that it is still open.
  int Result = 0;
};

// ---- Navigation and button states ----

enum class Act { Init, Next, Back, EnableNext };

// ActivePage and Index are kept apart because a jump changes the page on show but not the index.
struct Step {
  Act Action;
  int ActivePage;  // index in the page list of the page on show
  int Index;       // CurrentPageIndex
  bool Back, Next, Finish;
};

struct NavCase {
  const char* Name;
  std::vector<PageSpec> Pages;
  std::vector<Step> Steps;
};

void PrintTo(const NavCase& c, std::ostream* os) { *os << c.Name; }

class WizardNavigationTest : public WizardTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(WizardNavigationTest, ButtonsAndShownPageFollowEachStep) {
  const NavCase& c = GetParam();
  CWizardDialog* w = Open(c.Pages);
  ASSERT_TRUE(w->IsCreated());
  for (std::size_t s = 0; s < c.Steps.size(); ++s) {
    const Step& step = c.Steps[s];
    SCOPED_TRACE("step " + std::to_string(s));
    switch (step.Action) {
      case Act::Init: break;
      case Act::Next: w->Command(kWizardNextId); break;
      case Act::Back: w->Command(kWizardBackId); break;
      case Act::EnableNext: w->EnableNext(true); break;
    }
    // Every page is checked after each step, so a page left visible behind the new one is caught
    // as well.
    for (int i = 0; i < w->PageCount(); ++i) {
      EXPECT_EQ(Page(*w, i).Active(), i == step.ActivePage) << "page " << i;
      EXPECT_EQ(Page(*w, i).IsVisible(), i == step.ActivePage) << "page " << i;
    }
    EXPECT_EQ(w->CurrentPageIndex(), step.Index);
    EXPECT_EQ(w->Item(kWizardBackId).IsEnabled(), step.Back);
    EXPECT_EQ(w->Item(kWizardNextId).IsEnabled(), step.Next);
    EXPECT_EQ(w->Item(kWizardFinishId).IsEnabled(), step.Finish);
  }
}

// These scripts stand above the case list because namespace-scope objects in one source file are
// initialised from top to bottom, and the list copies them.
const Script kStay{.Next = -1};
const Script kNowhere{.Next = 999};
const Script kJumpToC{.Next = 603};
const Script kBackToA{.Back = 601};
const Script kRefusesToLeave{.Kill = false};
const Script kRefusesCreation{.Create = false};

// The steps also fix when Next changes. Going forward leaves it on until the last page turns it
// off, and going back does not turn it on again: in the three-page case B returns with Next off,
// and EnableNext has to allow it. In the jump case A leads straight to C while the index stays 0,
// and C's answer of 601 leads back to A.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardNavigationTest,
    ::testing::Values(
        NavCase{"OnePageCanFinishAtOnce",
                {{"A", &kPageA, {}}},
                {{Act::Init, 0, 0, false, false, true}}},
        NavCase{"ThreePagesThereAndBack",
                {{"A", &kPageA, {}}, {"B", &kPageB, {}}, {"C", &kPageC, {}}},
                {{Act::Init, 0, 0, false, false, false},
                 {Act::EnableNext, 0, 0, false, true, false},
                 {Act::Next, 1, 1, true, true, false},
                 {Act::Next, 2, 2, true, false, false},
                 {Act::Back, 1, 1, true, false, false},
                 {Act::EnableNext, 1, 1, true, true, false},
                 {Act::Back, 0, 0, false, true, false}}},
        NavCase{"NextAnsweringStayKeepsEverything",
                {{"A", &kPageA, kStay}, {"B", &kPageB, {}}, {"C", &kPageC, {}}},
                {{Act::EnableNext, 0, 0, false, true, false}, {Act::Next, 0, 0, false, true, false}}},
        NavCase{"JumpToAnUnknownTemplateDoesNothing",
                {{"A", &kPageA, kNowhere}, {"B", &kPageB, {}}},
                {{Act::EnableNext, 0, 0, false, true, false}, {Act::Next, 0, 0, false, true, false}}},
        NavCase{"JumpsLeaveTheIndexAlone",
                {{"A", &kPageA, kJumpToC}, {"B", &kPageB, {}}, {"C", &kPageC, kBackToA}},
                {{Act::EnableNext, 0, 0, false, true, false},
                 {Act::Next, 2, 0, true, false, false},
                 {Act::Back, 0, 0, false, false, false}}},
        NavCase{"PageRefusingToLeaveStays",
                {{"A", &kPageA, kRefusesToLeave}, {"B", &kPageB, {}}},
                {{Act::EnableNext, 0, 0, false, true, false}, {Act::Next, 0, 0, false, true, false}}},
        NavCase{"PageRefusingCreationIsNotShownAndNotCounted",
                {{"A", &kPageA, {}}, {"B", &kPageB, kRefusesCreation}, {"C", &kPageC, {}}},
                {{Act::EnableNext, 0, 0, false, true, false}, {Act::Next, 0, 0, false, true, false}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WizardTest, ComingBackShowsTheSameWindowWithItsContents) {
  CWizardDialog* w = Open({{"A", &kPageA, {}}, {"B", &kPageB, {}}});
  TestPage& a = Page(*w, 0);
  const ui::WindowId id = a.Id();
  // The typed text exists only in the window's control, so finding it later proves that the window
  // was kept; the unchanged id shows the same.
  a.Item(200).SetText("typed");
  w->EnableNext(true);
  w->Command(kWizardNextId);
  ASSERT_TRUE(Page(*w, 1).Active());
  EXPECT_TRUE(a.IsCreated());  // hidden, not destroyed
  w->Command(kWizardBackId);
  EXPECT_TRUE(a.Active());
  EXPECT_EQ(a.Id(), id);
  EXPECT_EQ(a.Item(200).Text(), "typed");
  EXPECT_EQ(a.Creations, 1);
  EXPECT_EQ(Page(*w, 1).Creations, 1);
  EXPECT_EQ(a.Wizard(), w);
}

TEST_F(WizardTest, PagesSitAtThePlaceholderCornerWithTheirOwnSize) {
  CWizardDialog* w = Open({{"A", &kPageA, kJumpToC}, {"B", &kPageB, {}}, {"C", &kPageC, {}}});
  // Next has not been enabled here. Command goes straight to the wizard, which a disabled button
  // does not prevent.
  w->Command(kWizardNextId);
  for (int i : {0, 2}) {
    TestPage& p = Page(*w, i);
    SCOPED_TRACE(p.Name);
    // Page C measures 300 by 200 against a placeholder of 150 by 80. It must keep its size, so the
    // placeholder gives the corner and nothing more.
    EXPECT_EQ(p.Bounds(), (ui::Rect{7, 9, p.Template().Width, p.Template().Height}));
    EXPECT_EQ(p.ParentId(), w->Id());
  }
  EXPECT_TRUE(Page(*w, 2).IsEnabled());
  EXPECT_FALSE(Page(*w, 1).IsCreated());  // never shown, never created
}

// ---- Ending the wizard ----

TEST_F(WizardTest, FinishAsksTheActivePageThenEveryCreatedPageInOrder) {
  CWizardDialog* w = Open({{"A", &kPageA, {}}, {"B", &kPageB, {}}, {"C", &kPageC, {}}});
  w->EnableNext(true);
  w->Command(kWizardNextId);
  g_log.clear();
  w->Command(kWizardFinishId);
  // Only the page on show is asked whether it may be left. After that the finish question goes
  // through the list from the start, not from the active page.
  EXPECT_EQ(g_log, (std::vector<std::string>{"B:kill", "A:finish", "B:finish"}));  // C was never created
  Loop.RunPending();
  EXPECT_EQ(Result, kWizardFinishId);
}

struct RefusalCase {
  const char* Name;
  Script A, B;
  int Command;
  std::vector<std::string> Log;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class WizardRefusalTest : public WizardTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WizardRefusalTest, ARefusingPageKeepsTheWizardOpen) {
  const RefusalCase& c = GetParam();
  CWizardDialog* w = Open({{"A", &kPageA, c.A}, {"B", &kPageB, c.B}, {"C", &kPageC, {}}});
  w->EnableNext(true);
  w->Command(kWizardNextId);
  w->Command(kWizardBackId);  // A is on show, B created and hidden
  // Opening and moving about have logged calls too; clearing here leaves just those caused by the
  // command.
  g_log.clear();
  w->Command(c.Command);
  EXPECT_EQ(g_log, c.Log);
  // An end that was merely queued would take effect here, so the checks below cover that as well.
  Loop.RunPending();
  EXPECT_EQ(Result, 0);
  EXPECT_FALSE(w->IsEnded());
  EXPECT_TRUE(Page(*w, 0).Active());
}

// The logs show where the asking stops: the first refusal ends it, so B is not asked after A has
// refused. Cancel asks no page whether it may be left, which is why its logs hold no kill entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardRefusalTest,
    ::testing::Values(
        RefusalCase{"ActivePageRefusesToLeave", {.Kill = false}, {}, kWizardFinishId, {"A:kill"}},
        RefusalCase{"FirstPageRefusesToFinish", {.Finish = false}, {}, kWizardFinishId, {"A:kill", "A:finish"}},
        RefusalCase{"HiddenPageRefusesToFinish", {}, {.Finish = false}, kWizardFinishId,
                    {"A:kill", "A:finish", "B:finish"}},
        RefusalCase{"FirstPageRefusesToCancel", {.Cancel = false}, {}, ui::IDCANCEL, {"A:queryCancel"}},
        RefusalCase{"HiddenPageRefusesToCancel", {}, {.Cancel = false}, ui::IDCANCEL,
                    {"A:queryCancel", "B:queryCancel"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WizardTest, CancelAsksEveryCreatedPageAndEndsWithTheCancelResult) {
  CWizardDialog* w = Open({{"A", &kPageA, {}}, {"B", &kPageB, {}}});
  g_log.clear();
  w->Command(ui::IDCANCEL);
  // B is missing because it was never shown and so has no window.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:queryCancel"}));
  Loop.RunPending();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

TEST_F(WizardTest, DestructionTakesPageWindowsThenPageObjectsLastFirst) {
  // B refuses to leave: it gets no OnDestroyPage, yet its window still goes with the wizard's.
  CWizardDialog* w = Open({{"A", &kPageA, {}}, {"B", &kPageB, {.Kill = false}}, {"C", &kPageC, {}}});
  w->EnableNext(true);
  w->Command(kWizardNextId);  // B on show; C never created
  g_log.clear();
  // EndDialog is called directly, so neither page is asked to finish and the log holds the
  // destruction alone.
  w->EndDialog(kWizardFinishId);
  Loop.RunPending();
  // Each created page is asked to leave, even the hidden A, and only a yes brings destroyPage. C
  // has no window and appears just as an object. The objects go last, in reverse order of adding.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A:kill", "A:destroyPage", "A:window", "B:kill", "B:window",
                                             "C:delete", "B:delete", "A:delete"}));
  EXPECT_EQ(Result, kWizardFinishId);
}

TEST_F(WizardTest, WizardWithoutPagesStillOpensAndEnds) {
  CWizardDialog* w = Open({});
  ASSERT_TRUE(w->IsCreated());
  // With no page, Finish is enabled just as with a single one, so the wizard can still be ended
  // normally.
  EXPECT_TRUE(w->Item(kWizardFinishId).IsEnabled());
  // There is no page to ask or move to, so Next must do nothing, and Finish on the line below
  // still ends the wizard.
  w->Command(kWizardNextId);
  w->Command(kWizardFinishId);
  Loop.RunPending();
  EXPECT_EQ(Result, kWizardFinishId);
}

}  // namespace
