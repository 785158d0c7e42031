// The local settings file: layout byte for byte, defaults, damaged and short files, and writes that
// cannot happen. Each case works in a fresh folder of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/settings_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector, so comparing with an expected image also
// catches a missing file.
Bytes FileBytes(const char* path = vq::kSettingsFileName) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFile(const Bytes& bytes) {
  std::ofstream out(vq::kSettingsFileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The vector is not grown: at plus the number of values must stay within its size.
void Put(Bytes& b, std::size_t at, std::initializer_list<std::uint8_t> values) {
  for (auto v : values) b[at++] = v;
}

// The extra byte is the terminator, which matters in CustomImage, where the filler behind the text
// is not zero.
void PutText(Bytes& b, std::size_t at, const char* text) { std::memcpy(&b[at], text, std::strlen(text) + 1); }

// The file as the defaults must write it, laid out by hand.
Bytes DefaultImage() {
  // The path field starts at 32 and holds 1024 bytes, which gives 1056. The zero fill also sets
  // the bytes that no line below names, such as 16 and 21.
  Bytes b(1056, 0);
  PutText(b, 0, "VELKOR9_VQD");
  Put(b, 17, {192, 168, 1, 239});
  // Numbers are stored low byte first: 23, 0 is port 23, and the four bytes at 24 are the value 1.
  Put(b, 22, {23, 0});
  Put(b, 24, {1, 0, 0, 0});
  PutText(b, 32, "NONE");
  return b;
}

// A record with a value in every field, including the bytes nobody interprets.
Bytes CustomImage() {
  // A filler other than zero makes a lost or cleared byte visible in the round trip, for example
  // behind the end of the path.
  Bytes b(1056, 0x5A);
  PutText(b, 0, "VELKOR9_VQD");
  // Bytes 16 and 21 lie just before the address and the port. Their own values show a field that
  // has slipped by one.
  Put(b, 16, {0xAA});
  Put(b, 17, {10, 1, 2, 3});
  Put(b, 21, {0xBB});
  Put(b, 22, {0x90, 0x1F});  // 8080
  Put(b, 24, {0, 0, 0, 0});
  // Four different bytes prove order as well as place: they must read as 0x04030201.
  Put(b, 28, {0x01, 0x02, 0x03, 0x04});
  PutText(b, 32, "/srv/fw/velkor9.vqf");
  return b;
}

vq::SettingsRecord Garbage() {
  vq::SettingsRecord r;
  // No field has a plausible value after this, so one that ReadSettings leaves unset fails the
  // checks.
  std::memset(&r, 0xEE, sizeof r);
  return r;
}

void ExpectDefaults(const vq::SettingsRecord& r) {
  EXPECT_STREQ(r.Signature, "VELKOR9_VQD");
  // The address is copied into a vector so that its four values are compared and, on failure,
  // printed as numbers.
  EXPECT_EQ(std::vector<int>(r.IpAddress, r.IpAddress + 4), (std::vector<int>{192, 168, 1, 239}));
  EXPECT_EQ(r.TcpPort, 23);
  EXPECT_EQ(r.AutoUpdate, 1);
  EXPECT_EQ(r.LastImageValid, 0);
  EXPECT_STREQ(r.LastImagePath, "NONE");
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/vq-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    Home = fs::current_path();
    // The settings file name carries no folder, so the process's current folder decides which file
    // the code under test meets.
    fs::current_path(Dir);
  }
  void TearDown() override {
    // The process leaves the folder before it is deleted. The mode is then put back because a case
    // may have taken away write permission, without which an ordinary user cannot delete entries.
    fs::current_path(Home);
    ::chmod(Dir.c_str(), 0700);
    fs::remove_all(Dir);
  }
  // Only the file itself is left in the folder: no side file survives a write.
  static std::vector<std::string> FolderContents() {
    // Directory order is not specified, so a case that expects several names has to sort them
    // first.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path Dir, Home;
};

TEST_F(SettingsFileTest, MissingFileGivesTheDefaultsAndStoresThem) {
  vq::SettingsRecord r = Garbage();
  vq::ReadSettings(r);
  ExpectDefaults(r);
  // Reading has a side effect here: with no file present, ReadSettings also writes the defaults to
  // disk.
  EXPECT_EQ(FileBytes(), DefaultImage());
  EXPECT_EQ(FolderContents(), std::vector<std::string>{vq::kSettingsFileName});
}

TEST_F(SettingsFileTest, FieldsSitAtTheirOddOffsetsAndSurviveARoundTripByteForByte) {
  PutFile(CustomImage());
  vq::SettingsRecord r = Garbage();
  vq::ReadSettings(r);
  EXPECT_EQ(std::vector<int>(r.IpAddress, r.IpAddress + 4), (std::vector<int>{10, 1, 2, 3}));
  EXPECT_EQ(r.TcpPort, 8080);
  EXPECT_EQ(r.AutoUpdate, 0);
  EXPECT_EQ(r.LastImageValid, 0x04030201);
  EXPECT_STREQ(r.LastImagePath, "/srv/fw/velkor9.vqf");
  EXPECT_EQ(FileBytes(), CustomImage());  // a valid file is only read

  ::unlink(vq::kSettingsFileName);
  // With the old file gone, the bytes can come only from the record. Matching the whole image
  // proves that the record also carries the uninterpreted bytes.
  vq::WriteSettings(r);
  EXPECT_EQ(FileBytes(), CustomImage());
}

struct DamagedCase {
  const char* Name;
  Bytes Content;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.Name; }

Bytes WithSignature(const char* text, std::size_t n) {
  Bytes b = CustomImage();
  // The cases pass 12, the 11 letters of the signature and its zero byte. For the 12-letter text
  // the X lands where the zero belongs, so only the terminator is wrong.
  std::memcpy(b.data(), text, n);
  return b;
}

class DamagedSettingsTest : public SettingsFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSettingsTest, IsReplacedByTheDefaults) {
  PutFile(GetParam().Content);
  vq::SettingsRecord r = Garbage();
  vq::ReadSettings(r);
  ExpectDefaults(r);
  EXPECT_EQ(FileBytes(), DefaultImage());
}

// The last case holds five correct letters: a matching start is not enough when the file ends
// before the signature does.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsTest,
    ::testing::Values(DamagedCase{"SignatureInOtherCase", WithSignature("Velkor9_vqd", 12)},
                      DamagedCase{"SignatureWithoutItsZeroByte", WithSignature("VELKOR9_VQDX", 12)},
                      DamagedCase{"EmptyFile", {}},
                      DamagedCase{"CutInsideTheSignature", Bytes{'V', 'E', 'L', 'K', 'O'}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SettingsFileTest, ShortValidFileFillsOnlyTheStartOfTheRecord) {
  Bytes b = CustomImage();
  b.resize(28);  // up to and including AutoUpdate
  PutFile(b);
  vq::SettingsRecord r{};
  // These two values differ from both the defaults and zero, so the case notices if the part
  // missing from the file is defaulted or cleared.
  r.LastImageValid = 1;
  std::strcpy(r.LastImagePath, "/home/tech/old.vqf");
  vq::ReadSettings(r);
  EXPECT_EQ(r.TcpPort, 8080);
  EXPECT_EQ(r.AutoUpdate, 0);
  EXPECT_EQ(r.LastImageValid, 1);
  EXPECT_STREQ(r.LastImagePath, "/home/tech/old.vqf");
  EXPECT_EQ(FileBytes(), b);  // valid, so left as it is
}

TEST_F(SettingsFileTest, PathOf1023CharactersFitsWithItsTerminatorInTheLastByte) {
  vq::SettingsRecord r;
  // This call fills the record and also stores it, so the WriteSettings below goes over an
  // existing file.
  vq::WriteDefaultSettings(r);
  const std::string path(1023, 'p');
  std::memcpy(r.LastImagePath, path.c_str(), path.size() + 1);
  r.LastImageValid = 1;
  vq::WriteSettings(r);
  const Bytes b = FileBytes();
  ASSERT_EQ(b.size(), 1056u);
  // The path's last character sits at 32 + 1022 = 1054, and the terminator takes 1055, the last
  // byte of the file.
  EXPECT_EQ(b[1054], 'p');
  EXPECT_EQ(b[1055], 0);
  vq::SettingsRecord back = Garbage();
  vq::ReadSettings(back);
  EXPECT_EQ(std::string(back.LastImagePath), path);
}

TEST_F(SettingsFileTest, PathFillingTheWholeFieldIsCutToItsLast1023Characters) {
  Bytes b = CustomImage();
  std::memset(&b[32], 'q', 1024);  // no terminator anywhere in the field
  PutFile(b);
  vq::SettingsRecord r = Garbage();
  vq::ReadSettings(r);
  // strnlen stops at the end of the field. If the terminator were still missing, the text would be
  // 1024 long and the comparison would fail without reading past the record.
  EXPECT_EQ(std::string(r.LastImagePath, strnlen(r.LastImagePath, sizeof r.LastImagePath)),
            std::string(1023, 'q'));
  EXPECT_EQ(r.TcpPort, 8080);  // the rest of the record is read as it stands
  // The cut is made in memory; the file keeps its 1024 characters.
  EXPECT_EQ(FileBytes(), b);
}

TEST_F(SettingsFileTest, ReadOnlyFolderGivesDefaultsInMemoryAndStoresNothing) {
  ASSERT_EQ(::chmod(".", 0555), 0);
  // Root writes anywhere, so the check runs as an unprivileged user for its length.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    // Only the effective user id changes, which lets the process become root again further down.
    ASSERT_EQ(::seteuid(65534), 0);
  }
  vq::SettingsRecord r = Garbage();
  vq::ReadSettings(r);
  vq::SettingsRecord again = Garbage();
  vq::ReadSettings(again);
  if (asRoot) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ExpectDefaults(r);
  ExpectDefaults(again);
  EXPECT_TRUE(FolderContents().empty());
}

TEST_F(SettingsFileTest, FullDiskLeavesTheOldFileWhole) {
  PutFile(CustomImage());
  vq::SettingsRecord r;
  vq::WriteDefaultSettings(r);
  // WriteDefaultSettings has just stored the defaults, so the old content is put back before the
  // failing write.
  PutFile(CustomImage());
  // Any file may grow to 500 bytes only: the record's write fails half way.
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit returns an error; the signal's default action
  // would end the test program.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so an ordinary process may raise the soft
  // limit again. The record needs 1056 bytes, so 500 stops it part way.
  small.rlim_cur = 500;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  vq::WriteSettings(r);
  // The limit holds for the whole process, so it is lifted before anything else can write a file.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(FileBytes(), CustomImage());
  // The side file of the failed write must be gone too.
  EXPECT_EQ(FolderContents(), std::vector<std::string>{vq::kSettingsFileName});
}

TEST_F(SettingsFileTest, FileInUseElsewhereIsNeitherReadNorOverwritten) {
  PutFile(CustomImage());
  const int fd = ::open(vq::kSettingsFileName, O_RDONLY);
  ASSERT_GE(fd, 0);
  // The lock belongs to this open of the file, so another open conflicts with it even inside the
  // same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  vq::SettingsRecord r = Garbage();
  vq::ReadSettings(r);
  ExpectDefaults(r);
  vq::WriteSettings(r);
  ::close(fd);
  EXPECT_EQ(FileBytes(), CustomImage());
}

// Runs body as an unprivileged user when the test runs as root (root reads and writes anything).
template <typename Body>
void AsUnprivileged(Body body) {
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  // A failed ASSERT inside body leaves only body, so the user id is still restored below.
  body();
  if (asRoot) {
    ASSERT_EQ(::seteuid(0), 0);
  }
}

TEST_F(SettingsFileTest, SomethingOtherThanAPlainFileNeverBlocksAndIsReplaced) {
  // A FIFO would hold an open for reading until a writer came: the UI thread would hang for good.
  ASSERT_EQ(::mkfifo(vq::kSettingsFileName, 0644), 0);
  vq::SettingsRecord r = Garbage();
  vq::ReadSettings(r);
  ExpectDefaults(r);
  EXPECT_EQ(FileBytes(), DefaultImage());
}

TEST_F(SettingsFileTest, WriteIntoAFifoAtTheNameReplacesIt) {
  ASSERT_EQ(::mkfifo(vq::kSettingsFileName, 0644), 0);
  vq::SettingsRecord r;
  // The copy needs the record to be exactly as large as the 1056-byte image, with no padding added
  // by the compiler.
  std::memcpy(&r, CustomImage().data(), sizeof r);
  r.TcpPort = 8080;
  vq::WriteSettings(r);
  struct stat st {};
  // The type is checked before FileBytes runs, because opening a FIFO for reading would wait for a
  // writer.
  ASSERT_EQ(::stat(vq::kSettingsFileName, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(FileBytes(), CustomImage());
}

TEST_F(SettingsFileTest, LinkPlantedAtASideFileNameIsNotFollowed) {
  const fs::path victim = Dir / "victim";
  { std::ofstream(victim) << "keep me"; }
  // These are names a side file might plausibly get. A write that opened one of them would go
  // through the link and change the victim.
  for (const char* name : {"VIZIDIDA9.vqd.tmp", "VIZIDIDA9.vqd.new", "VIZIDIDA9.vqd~"}) {
    ASSERT_EQ(::symlink(victim.c_str(), name), 0);
  }
  vq::SettingsRecord r;
  vq::WriteDefaultSettings(r);
  EXPECT_EQ(FileBytes(victim.c_str()), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_EQ(FileBytes(), DefaultImage());
  auto names = FolderContents();
  std::sort(names.begin(), names.end());
  // The links themselves stay in place as well: the write neither uses nor removes them.
  EXPECT_EQ(names, (std::vector<std::string>{"VIZIDIDA9.vqd", "VIZIDIDA9.vqd.new", "VIZIDIDA9.vqd.tmp",
                                             "VIZIDIDA9.vqd~", "victim"}));
}

TEST_F(SettingsFileTest, UnreadableFileGivesDefaultsAndIsNeverReplaced) {
  PutFile(CustomImage());
  ASSERT_EQ(::chmod(vq::kSettingsFileName, 0), 0);
  ASSERT_EQ(::chmod(".", 0777), 0);  // the folder itself would allow a replacement
  vq::SettingsRecord r = Garbage();
  // All three calls run against the unreadable file, including WriteDefaultSettings, so neither
  // reading nor an explicit write may put something new at the name.
  AsUnprivileged([&] {
    vq::ReadSettings(r);
    vq::SettingsRecord changed = r;
    changed.TcpPort = 4000;
    vq::WriteSettings(changed);
    vq::WriteDefaultSettings(changed);
  });
  ExpectDefaults(r);
  // The mode is opened again so that the test can read the content when it does not run as root.
  ASSERT_EQ(::chmod(vq::kSettingsFileName, 0600), 0);
  EXPECT_EQ(FileBytes(), CustomImage());
  EXPECT_EQ(FolderContents(), std::vector<std::string>{vq::kSettingsFileName});
}

}  // namespace
