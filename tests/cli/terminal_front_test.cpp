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

// Builds a TerminalFront on two string streams and checks what the free ui functions then do.
// While it lives, the front is what ui::CurrentFront() returns, so ShowMessageBox and
// OpenFileDialog reach it without being handed it; the flag given to its constructor switches the
// JSON events on stdout. File answers come back through the event loop, so they show only once
// Loop has run. The rest feeds byte strings to PrintJsonLine, EscapeControls, EscapeLines and
// DisplayWidth, which need no front.
const ui::DialogTemplate kTop{.Id = 300, .Caption = "Top", .Width = 100, .Height = 50};
const ui::DialogTemplate kPage{.Id = 301, .Width = 50, .Height = 20, .Style = ui::ds::Child};

class TerminalFrontTest : public ::testing::Test {
 protected:
  // Declared before Loop, which is built from it; members are built in declaration order.
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  std::ostringstream Out, Err;
};

TEST_F(TerminalFrontTest, MessageBoxAndErrorAreOneLineOnStderrAndAJsonEventOnlyWithJson) {
  {
    // The front lives in its own block so that it is gone before the JSON one below is built, as
    // each becomes the current front.
    vq::TerminalFront front(Out, Err, false);
    ui::ShowMessageBox(nullptr, "Cannot open the file!", "Firmware Download");
    // The title 'Firmware Download' reaches neither stream: the line holds the program's name and
    // the text alone.
    EXPECT_EQ(Err.str(), "vqctl: Cannot open the file!\n");
    EXPECT_EQ(Out.str(), "");
    EXPECT_EQ(front.Messages(), std::vector<std::string>{"Cannot open the file!"});
  }
  Err.str("");
  vq::TerminalFront front(Out, Err, true);
  ui::ShowMessageBox(nullptr, "Host not found\r\n\r\n10.0.0.\x1b[2J", "");
  // The four characters \r\n\r\n shrink to a single space so that the message stays on one line,
  // and the ESC byte is shown as \e so that a terminal does not clear its screen. The event below
  // keeps the raw text.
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
  // The lone byte E9 starts a UTF-8 sequence that never continues. A plain dump() of
  // nlohmann::json throws on it; here U+FFFD, written EF BF BD, takes its place.
  front.Event({{"event", "unit"}, {"name", "caf\xe9"}});
  EXPECT_EQ(Out.str(), "{\"event\":\"unit\",\"name\":\"caf\xef\xbf\xbd\"}\n");
}

// A JSON line may be read on a terminal too: C1 controls are escaped as C0 ones are, the text comes
// back whole from a parser, and other text stays as it is.
TEST(PrintJsonLineTest, EscapesC1ControlsAndKeepsOtherText) {
  // The split literals matter: a hex escape takes in every hex digit that follows, so \x9b2J in
  // one literal would read as the escape 9b2. In hex, C2 9B decodes to 80 + 1B = 9B, a C1 control,
  // while C2 A0 gives A0, the first code past that range.
  const struct {
    const char* Name;
    std::string In;
    std::string Shown;  // the string as the line holds it
    // False where the input is not valid UTF-8: the replacement character has taken the place of
    // the bad byte, so parsing cannot give the input back.
    bool RoundTrips;
  } rows[] = {
      {"csi as UTF-8", "\xc2\x9b" "2J", "\\u009b2J", true},
      {"first and last C1", "a\xc2\x80\xc2\x9f" "b", "a\\u0080\\u009fb", true},
      {"C1 after other text", "\xc3\xa9\xc2\x85\xe2\x82\xac", "\xc3\xa9\\u0085\xe2\x82\xac", true},
      {"no-break space is text", "a\xc2\xa0" "b", "a\xc2\xa0" "b", true},
      {"C0 as before", "\x1b[2J", "\\u001b[2J", true},
      {"csi alone is no UTF-8", "\x9b" "2J", "\xef\xbf\xbd" "2J", false},
      {"lead cut short", "ab\xc2", "ab\xef\xbf\xbd", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::ostringstream out;
    vq::PrintJsonLine(out, {{"text", row.In}});
    EXPECT_EQ(out.str(), "{\"text\":\"" + row.Shown + "\"}\n");
    if (row.RoundTrips) {
      EXPECT_EQ(nlohmann::json::parse(out.str()).at("text"), row.In);
    }
  }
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
  // Set between the two asks and before the loop runs, yet the first ask still ends in nullopt:
  // the answer is fixed when the dialog is asked for, not when it is delivered.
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
  // Starts with a value no cancel would give, so a callback that never ran cannot pass for
  // nullopt.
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
  // The 5 s are a ceiling, not a pause: this runs on real time, and the wait returns once its
  // condition holds.
  ASSERT_TRUE(session.Driver().WaitForDialog(kTop.Id, 5s));
  ASSERT_TRUE(session.Driver().Close(kTop.Id));
  // The result callback has run by the time this wait succeeds, which is why ended is checked
  // after it and not straight after Close.
  const auto r = session.Driver().WaitForDialogGone(kTop.Id, 5s);
  EXPECT_TRUE(r) << r.Error();
  EXPECT_TRUE(ended);
  ui::ShowMessageBox(nullptr, "done");
  EXPECT_EQ(err.str(), "vqctl: done\n");
  EXPECT_EQ(out.str(), "{\"event\":\"message\",\"text\":\"done\"}\n");
}

struct EscapeCase {
  const char* Name;
  const char* In;
  const char* Out;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.Name; }

class EscapeControlsTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlsTest, ControlsAndBytesThatAreNoUtf8BecomeVisibleAndTextStays) {
  EXPECT_EQ(vq::EscapeControls(GetParam().In), GetParam().Out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeControlsTest,
    ::testing::Values(
        EscapeCase{"Path", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        EscapeCase{"Empty", "", ""},
        EscapeCase{"LineFeed", "a\nb", "a\\nb"},
        EscapeCase{"CarriageReturnLineFeed", "a\r\n", "a\\r\\n"},
        EscapeCase{"Tab", "\t", "\\t"},
        EscapeCase{"OtherC0AndDel", "\x01\x07\x7f", "\\x01\\x07\\x7f"},
        EscapeCase{"Backslash", "back\\slash", "back\\\\slash"},
        // Escape sequences: a colour, a clear screen, a window title, a clipboard write (OSC 52).
        EscapeCase{"Colour", "\x1b[31mred", "\\e[31mred"},
        EscapeCase{"ClearScreen", "\x1b[2J\x1b[H", "\\e[2J\\e[H"},
        EscapeCase{"Title", "\x1b]0;owned\x07", "\\e]0;owned\\x07"},
        EscapeCase{"ClipboardWrite", "\x1b]52;c;cm0gLXJm\x1b\\", "\\e]52;c;cm0gLXJm\\e\\\\"},
        // The 8-bit control sequence start: alone it is no UTF-8; as U+009B it is a C1 control.
        EscapeCase{"Csi8BitAlone", "\x9b" "2J", "\\x9b2J"},
        EscapeCase{"Csi8BitAsUtf8", "\xc2\x9b" "2J", "\\u009b2J"},
        EscapeCase{"FirstAndLastC1", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
        EscapeCase{"NoBreakSpaceIsText", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        // Cut short at the end: the terminal would take the next bytes it prints for the rest.
        EscapeCase{"CutTwoByteLead", "ab\xc2", "ab\\xc2"},
        EscapeCase{"CutThreeByteSequence", "ab\xe6\x97", "ab\\xe6\\x97"},
        EscapeCase{"CutFourByteSequence", "ab\xf0\x9f\x98", "ab\\xf0\\x9f\\x98"},
        EscapeCase{"LeadBeforeAscii", "\xe6" "A", "\\xe6A"},
        EscapeCase{"StrayContinuation", "a\x80" "b", "a\\x80b"},
        // Forms a decoder must refuse: an overlong "/", an overlong three-byte form, surrogates, beyond
        // U+10FFFF, bytes that never occur.
        EscapeCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        EscapeCase{"OverlongThreeBytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        EscapeCase{"OverlongCsi", "\xc1\x9b", "\\xc1\\x9b"},
        EscapeCase{"HighSurrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"LowSurrogate", "\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
        EscapeCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"NeverABytes", "\xfe\xff", "\\xfe\\xff"},
        EscapeCase{"Latin1", "Caf\xe9", "Caf\\xe9"},
        // Text stays as it is.
        EscapeCase{"Umlaut", "B\xc3\xbcro", "B\xc3\xbcro"},
        EscapeCase{"Accent", "caf\xc3\xa9", "caf\xc3\xa9"},
        EscapeCase{"LastBeforeSurrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        EscapeCase{"Cjk", "\xe6\x9d\xb1\xe4\xba\xac", "\xe6\x9d\xb1\xe4\xba\xac"},
        EscapeCase{"Emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        EscapeCase{"LastCodePoint", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct LinesCase {
  const char* Name;
  const char* In;
  const char* Out;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.Name; }

class EscapeLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(EscapeLinesTest, LineBreaksStayAndEverythingElseIsEscaped) {
  EXPECT_EQ(vq::EscapeLines(GetParam().In), GetParam().Out);
}

// CR LF becomes a plain LF, and a CR with no LF right after it is shown, since a terminal would go
// back to the line start and let 'Failed' overwrite 'Done'. In a\r\r\nb the first CR is escaped
// and the second goes with its LF.
INSTANTIATE_TEST_SUITE_P(
    Replies, EscapeLinesTest,
    ::testing::Values(LinesCase{"Empty", "", ""}, LinesCase{"OneLine", "STMC", "STMC"},
                      LinesCase{"CrLf", "STMC\r\n?P1F1R1?\r\n</user>", "STMC\n?P1F1R1?\n</user>"},
                      LinesCase{"LfAlone", "a\nb\n", "a\nb\n"},
                      LinesCase{"CrAloneOverwritesNothing", "Done\rFailed", "Done\\rFailed"},
                      LinesCase{"CrCrLf", "a\r\r\nb", "a\\r\nb"},
                      LinesCase{"EscapeInALine", "a\r\n\x1b[2Jb\xc2\x9b\r\n", "a\n\\e[2Jb\\u009b\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DisplayWidthTest, CountsCharactersNotBytes) {
  EXPECT_EQ(vq::DisplayWidth("ttyS0"), 5u);
  // Five bytes but four characters: C3 A9 is a single accented letter.
  EXPECT_EQ(vq::DisplayWidth("caf\xc3\xa9"), 4u);
  EXPECT_EQ(vq::DisplayWidth(""), 0u);
}

}  // namespace
