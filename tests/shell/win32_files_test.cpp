// The program's files, folders and child process on Windows: held and new files, a replacement in one
// step while the old file is held, image files under a non-ASCII name, private folders, and a child
// whose arguments, output and end are checked from this side. Each case works in a folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo_process.h"
#include "firmware/file_reader.h"
#include "shell/local_file.h"
#include "shell/settings_file.h"
#include "ui/wide_text.h"

#include <windows.h>

#undef ReplaceFile

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A path made from a narrow string would be read in the system's code page; widening first keeps
// UTF-8 names intact.
fs::path Native(const std::string& utf8) { return fs::path(ui::Widen(utf8)); }

void Put(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS empties a file that exists, and the share mode of 0 keeps others out until the
  // handle is closed.
  const HANDLE file = ::CreateFileW(ui::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  // ASSERT returns from this helper only. The calling case goes on, but is marked as failed.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

std::string Contents(const std::string& path) {
  // The share flags let this open succeed beside a handle that reads or writes, provided that
  // handle shares reading.
  const HANDLE file = ::CreateFileW(ui::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
  // string.
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  // At most 4096 bytes are read, so a longer file would come back cut; the cases here stay far
  // below that.
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    Folder_ = vq::app::MakePrivateFolder(vq::app::SystemTempRoot(), "vq-win32-test", reason);
    ASSERT_FALSE(Folder_.empty()) << reason;
  }
  void TearDown() override {
    std::error_code ec;
    // TearDown also runs after a failed SetUp, hence the test for an empty name. The error code
    // keeps a failed removal from throwing.
    if (!Folder_.empty()) fs::remove_all(Native(Folder_), ec);
  }
  std::string At(const std::string& name) const { return Folder_ + "\\" + name; }
  std::size_t Entries() const {
    std::size_t count = 0;
    // Only direct entries are counted, which is enough to notice a side file left next to the real
    // one.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Native(Folder_))) ++count;
    return count;
  }

  std::string Folder_;
};

TEST_F(Win32Files, OpenHeldTellsWhatIsAtTheName) {
  Put(At("plain"), "abc");
  fs::create_directory(Native(At("folder")));
  struct Case {
    const char* Name;
    vq::FileResult Expected;
  } cases[] = {
      {"missing", vq::FileResult::NotFound},
      {"no-such-folder\\missing", vq::FileResult::NotFound},
      {"folder", vq::FileResult::Irregular},
      {"plain", vq::FileResult::Ok},
  };
  for (const Case& c : cases) {
    vq::LocalFile file;
    EXPECT_EQ(file.OpenHeld(At(c.Name)), c.Expected) << c.Name;
    // An object whose open failed must not count as open, whatever the reason was.
    EXPECT_EQ(file.IsOpen(), c.Expected == vq::FileResult::Ok) << c.Name;
  }
  vq::LocalFile device;
  // NUL can be opened like a file but is a device, so it has to be told apart by its type.
  EXPECT_EQ(device.OpenHeld("NUL"), vq::FileResult::Irregular);
}

TEST_F(Win32Files, AHeldFileIsBusyForAnotherHolderUntilClosed) {
  Put(At("held"), "held bytes");
  vq::LocalFile first;
  ASSERT_EQ(first.OpenHeld(At("held")), vq::FileResult::Ok);
  vq::LocalFile second;
  EXPECT_EQ(second.OpenHeld(At("held")), vq::FileResult::Busy);
  EXPECT_FALSE(second.IsOpen());

  char bytes[64] = {};
  // The read asks for 64 bytes and reports the 10 that exist, so a short count marks the end of
  // the file and is no failure.
  EXPECT_EQ(first.Read(bytes, sizeof bytes), 10u);
  EXPECT_EQ(std::string(bytes, 10), "held bytes");
  first.Close();
  // The object that was refused is used again: a Busy result must leave it fit for another try.
  EXPECT_EQ(second.OpenHeld(At("held")), vq::FileResult::Ok);
}

TEST_F(Win32Files, CreateNewRefusesWhatExistsAndAppendsInOrder) {
  Put(At("existing"), "keep");
  vq::LocalFile refused;
  std::string reason;
  EXPECT_EQ(refused.CreateNew(At("existing"), reason), vq::FileResult::Exists);
  EXPECT_FALSE(reason.empty());
  // The reason has to be a single line; system messages on Windows commonly end in a line break.
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  EXPECT_EQ(Contents(At("existing")), "keep");

  reason.clear();
  // A missing folder is reported, not created.
  EXPECT_EQ(refused.CreateNew(At("no-such-folder\\new"), reason), vq::FileResult::NotFound);
  EXPECT_FALSE(reason.empty());

  vq::LocalFile made;
  ASSERT_EQ(made.CreateNew(At("new"), reason), vq::FileResult::Ok) << reason;
  EXPECT_TRUE(made.Write("first,", 6));
  EXPECT_TRUE(made.Write("second", 6));
  made.Close();
  EXPECT_EQ(Contents(At("new")), "first,second");
}

TEST_F(Win32Files, ReplaceFileSwapsTheFileWhileItIsHeld) {
  Put(At("settings"), "old contents");
  vq::LocalFile current;
  ASSERT_EQ(current.OpenHeld(At("settings")), vq::FileResult::Ok);
  // The held file is passed along so that the swap can be made while the lock on the old content
  // is still in force.
  EXPECT_TRUE(vq::ReplaceFile(At("settings"), "new", 3, current));
  current.Close();
  EXPECT_EQ(Contents(At("settings")), "new");
  EXPECT_EQ(Entries(), 1u);  // no side file left behind

  // An object that was never opened says that there is no old file to replace.
  vq::LocalFile none;
  EXPECT_TRUE(vq::ReplaceFile(At("fresh"), "made", 4, none));
  EXPECT_EQ(Contents(At("fresh")), "made");
  EXPECT_FALSE(vq::ReplaceFile(At("no-such-folder\\x"), "lost", 4, none));
  // The two entries are settings and fresh; the failed call has added nothing.
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(Win32Files, SettingsAreWrittenOverAndReadBack) {
  const fs::path before = fs::current_path();
  // The settings name is relative, so the case moves into its own folder. The current folder is
  // shared by the whole process.
  fs::current_path(Native(Folder_));
  vq::SettingsRecord record{};
  vq::ReadSettings(record);  // none yet: the defaults are stored
  record.TcpPort = 4242;
  vq::WriteSettings(record);  // over the file just made, held meanwhile
  vq::SettingsRecord again{};
  vq::ReadSettings(again);
  // Going back comes before the checks and before TearDown, since Windows does not remove a folder
  // that is some process's current one.
  fs::current_path(before);
  EXPECT_EQ(again.TcpPort, 4242);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(Win32Files, FileReaderOpensByUnicodeNameAndNamesWhatElseIsThere) {
  // The literal is split after \xBC because a hex escape takes every hex digit that follows, and
  // the f of the next part is one. C3 BC and C3 9F are the UTF-8 forms of U+00FC and U+00DF.
  const std::string name = At("Pr\xC3\xBC" "fung-\xC3\x9F.vqf");
  Put(name, "image bytes");
  // The wide name is looked up separately, so a file stored under misread bytes would not pass.
  EXPECT_TRUE(fs::exists(Native(Folder_) / L"Pr\u00fcfung-\u00df.vqf"));
  fs::create_directory(Native(At("folder")));
  struct Case {
    std::string Path;
    vq::FileOpenResult Expected;
  } cases[] = {
      {name, vq::FileOpenResult::Ok},
      {At("folder"), vq::FileOpenResult::Folder},
      {At("missing.vqf"), vq::FileOpenResult::NotFound},
      {At("no-such-folder\\missing.vqf"), vq::FileOpenResult::NotFound},
      {"NUL", vq::FileOpenResult::NotPlain},
  };
  for (const Case& c : cases) {
    vq::FileReader reader;
    std::string reason;
    EXPECT_EQ(reader.Open(c.Path, reason), c.Expected) << c.Path;
  }
  vq::FileReader reader;
  std::string reason;
  ASSERT_EQ(reader.Open(name, reason), vq::FileOpenResult::Ok);
  EXPECT_EQ(reader.Size(), 11u);
  std::uint8_t bytes[32] = {};
  // The buffer has room for 32 bytes, but the count must be the 11 that the file holds.
  EXPECT_EQ(reader.Read(bytes, sizeof bytes, reason), std::optional<std::size_t>(11));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 11), "image bytes");
}

TEST_F(Win32Files, PrivateFoldersAreNewEachTime) {
  std::string reason;
  const std::string first = vq::app::MakePrivateFolder(Folder_, "demo", reason);
  const std::string second = vq::app::MakePrivateFolder(Folder_, "demo", reason);
  ASSERT_FALSE(first.empty()) << reason;
  ASSERT_FALSE(second.empty()) << reason;
  // Both calls use the same parent and prefix, so the difference has to come from the part added
  // after "demo-".
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::is_directory(Native(first)));
  EXPECT_TRUE(fs::is_directory(Native(second)));
  // rfind with position 0 tests for a prefix without searching the rest of the string.
  EXPECT_EQ(first.rfind(Folder_ + "\\demo-", 0), 0u) << first;
  EXPECT_TRUE(vq::app::MakePrivateFolder(At("no-such-folder"), "demo", reason).empty());
  EXPECT_FALSE(reason.empty());
}

TEST_F(Win32Files, ProgramsAreFoundWithOrWithoutTheirSuffix) {
  const std::string own = vq::app::SystemOwnExecutable();
  // The size is unsigned, so taking off the four characters of the suffix below needs a name
  // longer than that.
  ASSERT_GT(own.size(), 4u);
  Put(At("notes.txt"), "text");
  struct Case {
    std::string Path;
    bool Expected;
  } cases[] = {
      {own, true},
      {own.substr(0, own.size() - 4), true},
      {At("notes.txt"), false},
      {At("notes"), false},
      {Folder_, false},
  };
  for (const Case& c : cases) EXPECT_EQ(vq::app::IsExecutableFile(c.Path), c.Expected) << c.Path;
  const std::string temp = vq::app::SystemTempRoot();
  // At adds a backslash itself, so a root ending in one would give doubled separators in the paths
  // built on it.
  EXPECT_NE(temp.back(), '\\');
  EXPECT_TRUE(fs::is_directory(Native(temp)));
}

// Run as a child by the cases below (this same program, told to run only this case).
TEST(Win32ChildRole, DISABLED_EchoArgumentsThenWait) {
  // The process's own arguments, less the test framework's (it takes them from its copy only).
  for (int i = 1; i < __argc; ++i) {
    // The bar marks where an argument ends, which makes an empty one visible: it prints as
    // "arg:|".
    if (std::string_view(__argv[i]).rfind("--gtest_", 0) != 0) std::printf("arg:%s|\n", __argv[i]);
  }
  std::printf("ready\n");
  // Output to a pipe is buffered in blocks. Without the flush the parent would see nothing until
  // the child's minute of sleep was over.
  std::fflush(stdout);
  ::Sleep(60000);
}

std::vector<std::string> ChildArguments(const std::vector<std::string>& extra) {
  // The child's case is disabled so that a normal run skips it; it takes the first flag to allow
  // it and the filter to run nothing else.
  std::vector<std::string> args{vq::app::SystemOwnExecutable(), "--gtest_also_run_disabled_tests",
                                "--gtest_filter=Win32ChildRole.*"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Win32Child, ArgumentsArriveAsGivenAndStopEndsIt) {
  // Each of the harder ones tests a rule of Windows command-line quoting: a space, a quote, a
  // backslash at the end, backslashes before a quote, and an argument with no characters.
  const std::vector<std::string> extra{"plain", "with space", "q\"uote", "trail\\", "back\\\\\"x", ""};
  vq::app::ChildProcess child;
  std::string reason;
  ASSERT_EQ(child.Start(ChildArguments(extra), reason), vq::app::StartResult::Ok) << reason;
  ASSERT_GT(child.Id(), 0);
  // This separate handle is opened while the child is running. It keeps the process object
  // available, so its end can be checked after Stop has let go of the child.
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child.Id()));
  ASSERT_NE(process, nullptr);

  std::vector<std::string> got;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (child.ReadLine(line, deadline) == vq::app::LineResult::Line && line != "ready") {
    // Four characters go from the front and the bar from the end: "arg:plain|" has 10, so 5 are
    // taken from position 4. Lines printed by the test framework lack the prefix and are skipped.
    if (line.rfind("arg:", 0) == 0) got.push_back(line.substr(4, line.size() - 5));
  }
  EXPECT_EQ(line, "ready");
  const std::vector<std::string> expected{"plain", "with space", "q\"uote", "trail\\", "back\\\\\"x", ""};
  EXPECT_EQ(got, expected);

  // Nothing more comes before the child is stopped.
  EXPECT_EQ(child.ReadLine(line, std::chrono::steady_clock::now()), vq::app::LineResult::TimedOut);
  child.Stop(50ms);
  EXPECT_EQ(child.Id(), -1);
  // A wait of zero succeeds only if the process is already over, so Stop may not return before
  // that.
  EXPECT_EQ(::WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  ::CloseHandle(process);
  EXPECT_EQ(child.ReadLine(line, std::chrono::steady_clock::now()), vq::app::LineResult::Ended);
}

TEST(Win32Child, AProgramThatIsNotThereIsNotRunnable) {
  // One name has to be looked up and the other is a full path; both must fail in Start itself, not
  // later as a child that ends at once.
  for (const std::string name : {"vq-no-such-program", "C:\\no-such-folder\\vq-no-such-program"}) {
    vq::app::ChildProcess child;
    std::string reason;
    EXPECT_EQ(child.Start({name}, reason), vq::app::StartResult::NotRunnable) << name;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(child.Id(), -1);
  }
}

TEST(Win32Child, OutputThatEndsReadsAsEnded) {
  vq::app::ChildProcess child;
  std::string reason;
  // There is no space before && because cmd's echo would print it as part of the line.
  ASSERT_EQ(child.Start({"cmd", "/c", "echo one&& echo two"}, reason), vq::app::StartResult::Ok) << reason;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  ASSERT_EQ(child.ReadLine(line, deadline), vq::app::LineResult::Line);
  EXPECT_EQ(line, "one");
  ASSERT_EQ(child.ReadLine(line, deadline), vq::app::LineResult::Line);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(child.ReadLine(line, deadline), vq::app::LineResult::Ended);
  // Stop is also called for a child whose output has ended: this is what the check below relies on
  // to see the id back at -1.
  child.Stop(5s);
  EXPECT_EQ(child.Id(), -1);
}

}  // namespace
