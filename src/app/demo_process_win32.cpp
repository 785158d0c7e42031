#include "app/demo_process.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "ui/wide_text.h"

#include <windows.h>
#include <sddl.h>

namespace vq::app {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A child's process and the job that ends it should this process die first, by its id. Holding the
// process handle keeps the id from going to another process before the child is reaped.
struct Child {
  HANDLE Process = nullptr;
  HANDLE Job = nullptr;
};
std::mutex g_ChildrenMutex;
std::map<long long, Child> g_Children;

bool IsPlainFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool EndsWithExe(const std::wstring& path) {
  if (path.size() < 4) return false;
  const std::wstring tail = path.substr(path.size() - 4);
  return ::CompareStringOrdinal(tail.c_str(), 4, L".exe", 4, TRUE) == CSTR_EQUAL;
}

// The program a name means: as it stands when it ends in .exe, else with .exe added (callers name
// programs as elsewhere, without the suffix). Empty when there is none.
std::wstring ExecutableAt(const std::wstring& path) {
  if (EndsWithExe(path)) return IsPlainFile(path) ? path : std::wstring();
  return IsPlainFile(path + L".exe") ? path + L".exe" : std::wstring();
}

// A bare name is looked up on PATH alone, as elsewhere: never in the current folder first.
std::wstring FindOnPath(const std::wstring& name) {
  const DWORD pathSize = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathSize == 0) return {};
  std::wstring path(pathSize, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), pathSize));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::SearchPathW(path.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(),
                                  nullptr);
    if (n == 0) return {};
    if (n < found.size()) {
      found.resize(n);
      return IsPlainFile(found) ? found : std::wstring();
    }
    found.resize(n);
  }
}

// One argument as the C runtime splits a command line again: quoted when it holds a space, a tab or
// a quote, a quote escaped, and the backslashes before a quote (or the closing one) doubled.
void AppendArgument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The security of a folder only this user (and the system) may enter.
bool PrivateFolderSecurity(PSECURITY_DESCRIPTOR& descriptor) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  wchar_t* sid = nullptr;
  const bool known = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
                     ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid);
  ::CloseHandle(token);
  if (!known) return false;
  // Protected from the parent's entries; full access for this user and the system, inherited inside.
  const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;") + sid + L")";
  ::LocalFree(sid);
  return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
}

}  // namespace

std::string SystemOwnExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return ui::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

bool IsExecutableFile(const std::string& path) { return !ExecutableAt(ui::Widen(path)).empty(); }

std::string SystemTempRoot() {
  wchar_t path[MAX_PATH + 2] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, path);
  if (n == 0 || n > MAX_PATH + 1) return ".";
  std::wstring root(path, n);
  // Keep the backslash of a drive's root ("C:\"), drop any other.
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  return ui::Narrow(root);
}

std::string MakePrivateFolder(const std::string& root, const std::string& pattern, std::string& reason) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!PrivateFolderSecurity(descriptor)) {
    reason = ui::SystemErrorText(::GetLastError());
    return {};
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  const bool rootEndsInSeparator = !root.empty() && (root.back() == '\\' || root.back() == '/');
  const std::string stem = root + (rootEndsInSeparator ? "" : "\\") + pattern + "-";
  std::string result;
  DWORD error = ERROR_ALREADY_EXISTS;
  // A folder of a name already taken is never used: another user may have made it.
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string folder = stem;
    for (int i = 0; i < 8; ++i) folder += kLetters[random() % (sizeof kLetters - 1)];
    if (::CreateDirectoryW(ui::Widen(folder).c_str(), &security)) {
      result = folder;
      break;
    }
    error = ::GetLastError();
  }
  ::LocalFree(descriptor);
  if (result.empty()) reason = ui::SystemErrorText(error);
  return result;
}

StartResult ChildProcess::Start(const std::vector<std::string>& args, std::string& reason) {
  Stop(0ms);
  if (args.empty()) {
    reason = ui::SystemErrorText(ERROR_INVALID_PARAMETER);
    return StartResult::NotRunnable;
  }
  const std::wstring name = ui::Widen(args[0]);
  const std::wstring program =
      name.find_first_of(L"\\/:") == std::wstring::npos ? FindOnPath(name) : ExecutableAt(name);
  if (program.empty()) {
    reason = ui::SystemErrorText(ERROR_FILE_NOT_FOUND);
    return StartResult::NotRunnable;
  }
  std::wstring commandLine;
  for (const std::string& argument : args) AppendArgument(commandLine, ui::Widen(argument));

  // The child inherits exactly these: its output pipe, an empty input and this process's error output.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    reason = "CreatePipe: " + ui::SystemErrorText(::GetLastError());
    return StartResult::Failed;
  }
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr);
  HANDLE errors = nullptr;
  const HANDLE ownErrors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (ownErrors != nullptr && ownErrors != INVALID_HANDLE_VALUE) {
    if (!::DuplicateHandle(::GetCurrentProcess(), ownErrors, ::GetCurrentProcess(), &errors, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      errors = nullptr;
    }
  }
  std::vector<HANDLE> inherited{writeEnd};
  if (nothing != INVALID_HANDLE_VALUE) inherited.push_back(nothing);
  if (errors != nullptr) inherited.push_back(errors);

  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<std::uint8_t> listBuffer(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  const bool listed = ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing != INVALID_HANDLE_VALUE ? nothing : nullptr;
  startup.StartupInfo.hStdOutput = writeEnd;
  startup.StartupInfo.hStdError = errors;
  startup.lpAttributeList = listed ? list : nullptr;
  // Its own process group, so that a break reaches it alone; suspended until it is in its job.
  DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (listed) flags |= EXTENDED_STARTUPINFO_PRESENT;
  // With a console of its own it shares this one (so the break can be sent); without, none is shown.
  if (::GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION process{};
  const BOOL made = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                     nullptr, &startup.StartupInfo, &process);
  const DWORD error = ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(list);
  ::CloseHandle(writeEnd);
  if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
  if (errors != nullptr) ::CloseHandle(errors);
  if (!made) {
    ::CloseHandle(readEnd);
    reason = ui::SystemErrorText(error);
    return StartResult::NotRunnable;
  }

  // Should this process die first, closing its last handle to the job ends the child.
  Child child{process.hProcess, ::CreateJobObjectW(nullptr, nullptr)};
  if (child.Job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(child.Job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !::AssignProcessToJobObject(child.Job, process.hProcess)) {
      ::CloseHandle(child.Job);
      child.Job = nullptr;
    }
  }
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  Id_ = process.dwProcessId;
  Output_ = reinterpret_cast<std::intptr_t>(readEnd);
  const std::lock_guard lock(g_ChildrenMutex);
  g_Children[Id_] = child;
  return StartResult::Ok;
}

LineResult ChildProcess::ReadLine(std::string& line, Clock::time_point deadline) {
  for (;;) {
    if (const std::size_t end = Pending_.find('\n'); end != std::string::npos) {
      line = Pending_.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Pending_.erase(0, end + 1);
      return LineResult::Line;
    }
    if (Output_ == -1) return LineResult::Ended;
    // An anonymous pipe cannot be waited on; what is in it is looked at every few milliseconds.
    DWORD available = 0;
    if (!::PeekNamedPipe(AsHandle(Output_), nullptr, 0, nullptr, &available, nullptr)) return LineResult::Ended;
    if (available == 0) {
      const auto now = Clock::now();
      if (now >= deadline) return LineResult::TimedOut;
      std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, 5ms));
      continue;
    }
    char buffer[512];
    DWORD n = 0;
    if (!::ReadFile(AsHandle(Output_), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0) {
      return LineResult::Ended;
    }
    Pending_.append(buffer, n);
  }
}

void ChildProcess::CloseOutput() {
  if (Output_ != -1) ::CloseHandle(AsHandle(Output_));
  Output_ = -1;
  Pending_.clear();
}

void ChildProcess::Stop(std::chrono::milliseconds patience) {
  CloseOutput();
  if (Id_ <= 0) return;
  Child child;
  {
    const std::lock_guard lock(g_ChildrenMutex);
    child = g_Children[Id_];
    g_Children.erase(Id_);
  }
  // A break to its process group asks it to end; it reaches it only where the two share a console.
  ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(Id_));
  if (child.Process != nullptr) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(patience).count();
    if (::WaitForSingleObject(child.Process, static_cast<DWORD>(std::max<long long>(wait, 0))) != WAIT_OBJECT_0) {
      ::TerminateProcess(child.Process, 1);
      ::WaitForSingleObject(child.Process, INFINITE);
    }
    ::CloseHandle(child.Process);
  }
  if (child.Job != nullptr) ::CloseHandle(child.Job);
  Id_ = -1;
}

// vqsim.exe serves TCP/IP only: a serial link of its own would need a port pair driver.
bool DemoSerialLinkPossible() { return false; }

}  // namespace vq::app
