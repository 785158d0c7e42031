// Any bytes as the settings file in the current folder (a private temporary one). A file with the
// signature gives its values, with the path always terminated; anything else is replaced by the
// defaults, leaving no side file behind; what is read is written back and read again unchanged.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shell/settings_file.h"

// The calls the settings file makes that may fail for reasons of the moment, watched while the file is
// in use: the ones that failed during the current input are told if a damaged file is kept.
namespace {
struct Failure {
  const char* Call = nullptr;
  int Errno = 0;
};
std::array<Failure, 8> g_failures;
std::size_t g_failureCount = 0;
bool g_watching = false;
template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
template <typename R>
R Noted(const char* call, R result) {
  if (g_watching && result < 0) {
    g_failures[std::min(g_failureCount, g_failures.size() - 1)] = {call, errno};
    ++g_failureCount;
  }
  return result;
}
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return Noted("open", real(path, flags, mode));
}
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return Noted("write", real(fd, data, size));
}
extern "C" int close(int fd) {
  static const auto real = Real<int (*)(int)>("close");
  return Noted("close", real(fd));
}
extern "C" int flock(int fd, int operation) {
  static const auto real = Real<int (*)(int, int)>("flock");
  return Noted("flock", real(fd, operation));
}
extern "C" int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  return Noted("rename", real(from, to));
}
extern "C" int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  return Noted("fsync", real(fd));
}
extern "C" int fchmod(int fd, mode_t mode) {
  static const auto real = Real<int (*)(int, mode_t)>("fchmod");
  return Noted("fchmod", real(fd, mode));
}
extern "C" int mkostemp(char* pattern, int flags) {
  static const auto real = Real<int (*)(char*, int)>("mkostemp");
  return Noted("mkostemp", real(pattern, flags));
}

namespace {

using vq::SettingsRecord;
constexpr std::size_t kRecordSize = sizeof(SettingsRecord);
using Image = std::array<std::uint8_t, kRecordSize>;

std::string g_folder;
int g_folderFd = -1;
int g_startFd = -1;

// The folder is entered only while the file is in use: libFuzzer's own paths stay relative to where
// it was started.
class InFolder {
 public:
  InFolder() {
    FUZZ_REQUIRE(::fchdir(g_folderFd) == 0);
    g_failureCount = 0;
    g_watching = true;
  }
  ~InFolder() {
    g_watching = false;
    FUZZ_REQUIRE(::fchdir(g_startFd) == 0);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
};

void RemoveFolder() {
  if (g_folder.empty()) return;
  if (DIR* dir = ::opendir(g_folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        ::unlink((g_folder + "/" + entry->d_name).c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(g_folder.c_str());
}

std::vector<std::uint8_t> ReadFile() {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(vq::kSettingsFileName, O_RDONLY | O_CLOEXEC);
  FUZZ_REQUIRE(fd >= 0);
  std::uint8_t buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  ::close(fd);
  return bytes;
}

void WriteFile(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(vq::kSettingsFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_REQUIRE(fd >= 0);
  FUZZ_REQUIRE(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
  ::close(fd);
}

// Nothing but the settings file in the folder: a side file left over would be a write gone wrong.
std::size_t FilesInFolder() {
  std::size_t count = 0;
  DIR* dir = ::opendir(".");
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

void PutLe(Image& image, std::size_t offset, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) image[offset + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}
std::uint32_t GetLe(const Image& image, std::size_t offset, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t{image[offset + static_cast<std::size_t>(i)]} << (8 * i);
  return value;
}

// The file's layout, written out field by field.
Image Encode(const SettingsRecord& r) {
  Image image{};
  std::memcpy(image.data(), r.Signature, sizeof r.Signature);
  image[16] = r.Reserved1;
  std::memcpy(image.data() + 17, r.IpAddress, 4);
  image[21] = r.Reserved2;
  PutLe(image, 22, r.TcpPort, 2);
  PutLe(image, 24, static_cast<std::uint32_t>(r.AutoUpdate), 4);
  PutLe(image, 28, static_cast<std::uint32_t>(r.LastImageValid), 4);
  std::memcpy(image.data() + 32, r.LastImagePath, sizeof r.LastImagePath);
  return image;
}

bool Same(const SettingsRecord& a, const SettingsRecord& b) { return Encode(a) == Encode(b); }

// What the caller's record held before: values unlike the defaults, so a short file shows what it kept.
SettingsRecord Previous() {
  SettingsRecord r{};
  std::memcpy(r.Signature, "VELKOR9_VQD\0pre", 16);
  r.Reserved1 = 7;
  r.IpAddress[0] = 10;
  r.IpAddress[3] = 7;
  r.Reserved2 = 9;
  r.TcpPort = 8023;
  r.AutoUpdate = 0;
  r.LastImageValid = 1;
  std::memset(r.LastImagePath, 'p', sizeof r.LastImagePath);  // no terminator: the reader must add one
  return r;
}

// The locks the system holds on the settings file now, with their holders (one line each of
// /proc/locks: "N: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE 0 EOF").
std::string LocksOnFile() {
  struct stat st {};
  if (::stat(vq::kSettingsFileName, &st) != 0) return "no file";
  std::string found;
  if (FILE* locks = std::fopen("/proc/locks", "re")) {
    char line[256];
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    while (std::fgets(line, sizeof line, locks)) {
      const std::string text = line;
      if (text.find(inode) == std::string::npos) continue;
      found += text.substr(0, text.find('\n'));
      int pid = 0;
      char kind[16] = {};
      if (std::sscanf(line, "%*d: %15s %*s %*s %d", kind, &pid) == 2) {
        char comm[64] = {};
        if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
          if (std::fgets(comm, sizeof comm, f)) comm[std::strcspn(comm, "\n")] = 0;
          std::fclose(f);
        }
        found += std::string(" (held by ") + (pid == ::getpid() ? "this process or a child of it" : comm[0] ? comm : "a process gone") + ")";
      }
      found += ", ";
    }
    std::fclose(locks);
  }
  return found.empty() ? "none" : found.substr(0, found.size() - 2);
}

// A damaged file that was not replaced by the defaults: what stood in the way, said before the
// property fails (seen twice in tens of millions of runs and not replayed from its seed, so the moment
// is all there is to learn from). The locks come first: a holder may be gone a moment later.
void ExplainKeptFile(std::size_t fileSize) {
  g_watching = false;
  const std::string locks = LocksOnFile();
  std::string failed;
  for (std::size_t i = 0; i < std::min(g_failureCount, g_failures.size()); ++i) {
    failed += std::string(i ? ", " : "") + g_failures[i].Call + " (" + std::strerror(g_failures[i].Errno) + ")";
  }
  std::size_t descriptors = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) descriptors += entry->d_name[0] != '.';
    ::closedir(fds);
  }
  const int fd = ::open(vq::kSettingsFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int openErrno = fd < 0 ? errno : 0;
  const int lockErrno = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  char side[] = "probe.XXXXXX";
  const int probe = ::mkstemp(side);
  const int createErrno = probe < 0 ? errno : 0;
  if (probe >= 0) {
    ::close(probe);
    ::unlink(side);
  }
  SettingsRecord again{};
  vq::ReadSettings(again);
  std::fprintf(stderr,
               "the damaged file (%zu bytes) was kept: failed calls: %s; locks on it: %s; %zu descriptors open; "
               "open now: %s; lock now: %s; a new file: %s; a second read %s it\n",
               fileSize, failed.empty() ? "none" : failed.c_str(), locks.c_str(), descriptors,
               std::strerror(openErrno), std::strerror(lockErrno), std::strerror(createErrno),
               ReadFile().size() == kRecordSize ? "replaced" : "kept");
}

void CheckDefaults(const SettingsRecord& r) {
  FUZZ_REQUIRE(std::memcmp(r.Signature, vq::kSettingsSignature, sizeof vq::kSettingsSignature) == 0);
  FUZZ_REQUIRE(r.IpAddress[0] == 192 && r.IpAddress[1] == 168 && r.IpAddress[2] == 1 && r.IpAddress[3] == 239);
  FUZZ_REQUIRE(r.TcpPort == 23 && r.AutoUpdate == 1 && r.LastImageValid == 0);
  FUZZ_REQUIRE(std::strcmp(r.LastImagePath, "NONE") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system where there is one: the defaults are written with fsync.
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string folder = std::string(base) + "/vq-settings-fuzz.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) continue;
    g_folder = folder;
    break;
  }
  FUZZ_REQUIRE(!g_folder.empty());
  std::atexit(RemoveFolder);
  g_folderFd = ::open(g_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  g_startFd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_REQUIRE(g_folderFd >= 0 && g_startFd >= 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const InFolder inFolder;
  WriteFile(data, size);
  const SettingsRecord previous = Previous();
  SettingsRecord record = previous;
  vq::ReadSettings(record);

  // A short file fills only the start of the record; the rest is what the caller held.
  Image expected = Encode(previous);
  std::memcpy(expected.data(), data, std::min(size, kRecordSize));
  const bool signature = std::memcmp(expected.data(), vq::kSettingsSignature, sizeof vq::kSettingsSignature) == 0;
  // Whatever came, the path is a terminated text inside its field.
  FUZZ_REQUIRE(std::memchr(record.LastImagePath, 0, sizeof record.LastImagePath) != nullptr);
  if (signature) {
    if (!std::memchr(expected.data() + 32, 0, sizeof record.LastImagePath)) expected[kRecordSize - 1] = 0;
    const Image got = Encode(record);
    FUZZ_REQUIRE(got == expected);
    FUZZ_REQUIRE(record.TcpPort == GetLe(expected, 22, 2));
    FUZZ_REQUIRE(static_cast<std::uint32_t>(record.AutoUpdate) == GetLe(expected, 24, 4));
    FUZZ_REQUIRE(static_cast<std::uint32_t>(record.LastImageValid) == GetLe(expected, 28, 4));
    // A good file is only read, never rewritten.
    const std::vector<std::uint8_t> file = ReadFile();
    FUZZ_REQUIRE(file.size() == size && std::equal(file.begin(), file.end(), data));
  } else {
    CheckDefaults(record);
    const std::vector<std::uint8_t> file = ReadFile();
    const Image defaults = Encode(record);
    const bool replaced = file.size() == kRecordSize && std::equal(file.begin(), file.end(), defaults.begin());
    if (!replaced) ExplainKeptFile(file.size());
    FUZZ_REQUIRE(replaced);
  }
  FUZZ_REQUIRE(FilesInFolder() == 1);

  // What was read goes back and comes out the same.
  vq::WriteSettings(record);
  SettingsRecord again{};
  vq::ReadSettings(again);
  FUZZ_REQUIRE(Same(again, record));
  FUZZ_REQUIRE(FilesInFolder() == 1);
  return 0;
}
