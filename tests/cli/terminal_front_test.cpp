// vqctl's terminal front: message boxes as lines and JSON events, the file dialog answered from the
// command line, and the windows it knows to exist.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "ui/window.h"

using namespace std::chrono_literals;

namespace {

const ui::DialogTemplate kTop{.Id = 300, .Caption = "Top", .Width = 100, .Height = 50};
const ui::DialogTemplate kPage{.Id = 301, .Width = 50, .Height = 20, .Style = ui::ds::Child};

class TerminalFrontTest : public ::testing::Test {
 protected:
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  std::ostringstream Out, Err;
};

TEST_F(TerminalFrontTest, MessageBoxAndErrorAreOneLineOnStderrAndAJsonEventOnlyWithJson) {
  {
    vq::TerminalFront front(Out, Err, false);
    ui::ShowMessageBox(nullptr, "Cannot open the file!", "Firmware Download");
    EXPECT_EQ(Err.str(), "vqctl: Cannot open the file!\n");
    EXPECT_EQ(Out.str(), "");
    EXPECT_EQ(front.Messages(), std::vector<std::string>{"Cannot open the file!"});
  }
  Err.str("");
  vq::TerminalFront front(Out, Err, true);
  ui::ShowMessageBox(nullptr, "Host not found\r\n\r\n10.0.0.\x1b[2J", "");
  EXPECT_EQ(Err.str(), "vqctl: Host not found 10.0.0.\\e[2J\n");
  std::istringstream lines(Out.str());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(nlohmann::json::parse(line),
            (nlohmann::json{{"event", "message"}, {"text", "Host not found\r\n\r\n10.0.0.\x1b[2J"}}));
  EXPECT_FALSE(std::getline(lines, line));  // one event, one line

  Out.str("");
  Err.str("");
  front.Error("timed out after 12 s waiting for 'Next >'");
  EXPECT_EQ(Err.str(), "vqctl: timed out after 12 s waiting for 'Next >'\n");
  EXPECT_EQ(Out.str(), "{\"event\":\"error\",\"text\":\"timed out after 12 s waiting for 'Next >'\"}\n");
}

TEST_F(TerminalFrontTest, EventWithBytesThatAreNotUtf8IsStillOneLineOfJson) {
  vq::TerminalFront front(Out, Err, true);
  front.Event({{"event", "unit"}, {"name", "caf\xe9"}});
  EXPECT_EQ(Out.str(), "{\"event\":\"unit\",\"name\":\"caf\xef\xbf\xbd\"}\n");
}

TEST_F(TerminalFrontTest, FileDialogAnswersThePresetPathAfterTheCallerReturnsOrIsCancelled) {
  vq::TerminalFront front(Out, Err, false);
  std::vector<std::optional<std::string>> answers;
  const auto ask = [&] {
    ui::OpenFileDialog(nullptr, "Open", "Firmware image (*.vqf)", [&](std::optional<std::string> p) {
      answers.push_back(std::move(p));
    });
  };
  ask();  // no path given on the command line: the user cancels
  front.SetFileAnswer("/tmp/image.vqf");
  ask();
  EXPECT_TRUE(answers.empty());  // a dialog answers later, never inside the call
  Loop.RunPending();
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt, "/tmp/image.vqf"}));
  EXPECT_EQ(front.FileDialogsOpened(), 2);
}

TEST_F(TerminalFrontTest, KnowsWhichWindowsExistAndLeavesTheServicesWhenItGoes) {
  auto front = std::make_unique<vq::TerminalFront>(Out, Err, false);
  EXPECT_EQ(ui::CurrentFront(), front.get());
  ui::Dialog top(kTop);
  ui::Dialog page(kPage);
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  ASSERT_TRUE(page.CreateChild(top));
  EXPECT_EQ(front->Windows(), (std::vector<ui::WindowId>{top.Id(), page.Id()}));
  top.Destroy();  // the page goes with it
  EXPECT_TRUE(front->Windows().empty());

  front.reset();
  EXPECT_EQ(ui::CurrentFront(), nullptr);
  std::optional<std::string> answer = "untouched";
  ui::OpenFileDialog(nullptr, "Open", "", [&](std::optional<std::string> p) { answer = std::move(p); });
  EXPECT_EQ(answer, std::nullopt);  // no service: cancelled at once
}

TEST(TerminalSessionTest, RunsAModalDialogOnTheSteadyClockUntilTheDriverClosesIt) {
  std::ostringstream out, err;
  vq::TerminalSession session(out, err, true);
  EXPECT_EQ(ui::CurrentFront(), &session.Front());
  bool ended = false;
  ui::OpenModal(nullptr, std::make_unique<ui::Dialog>(kTop), [&](int) { ended = true; });
  ASSERT_TRUE(session.Driver().WaitForDialog(kTop.Id, 5s));
  ASSERT_TRUE(session.Driver().Close(kTop.Id));
  const auto r = session.Driver().WaitForDialogGone(kTop.Id, 5s);
  EXPECT_TRUE(r) << r.Error();
  EXPECT_TRUE(ended);
  ui::ShowMessageBox(nullptr, "done");
  EXPECT_EQ(err.str(), "vqctl: done\n");
  EXPECT_EQ(out.str(), "{\"event\":\"message\",\"text\":\"done\"}\n");
}

struct EscapeCase {
  const char* In;
  const char* Out;
};

class EscapeControlsTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlsTest, ControlCharactersBecomeVisibleAndTheRestStays) {
  EXPECT_EQ(vq::EscapeControls(GetParam().In), GetParam().Out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeControlsTest,
    ::testing::Values(EscapeCase{"/dev/ttyUSB0", "/dev/ttyUSB0"}, EscapeCase{"a\nb", "a\\nb"},
                      EscapeCase{"a\r\n", "a\\r\\n"}, EscapeCase{"\t", "\\t"}, EscapeCase{"\x1b[31m", "\\e[31m"},
                      EscapeCase{"\x01\x7f", "\\x01\\x7f"}, EscapeCase{"back\\slash", "back\\\\slash"},
                      EscapeCase{"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
                      EscapeCase{"\xc2\x9b" "2J", "\\u009b2J"},  // the one-character escape sequence start
                      EscapeCase{"\xc2", "\xc2"},               // a cut sequence is left to the terminal
                      EscapeCase{"", ""}));

TEST(DisplayWidthTest, CountsCharactersNotBytes) {
  EXPECT_EQ(vq::DisplayWidth("ttyS0"), 5u);
  EXPECT_EQ(vq::DisplayWidth("caf\xc3\xa9"), 4u);
  EXPECT_EQ(vq::DisplayWidth(""), 0u);
}

}  // namespace
