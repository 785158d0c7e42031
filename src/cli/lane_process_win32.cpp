#include <algorithm>
#include <cwchar>

#include "cli/lane_process.h"
#include "cli/stop_signals.h"
#include "ui/wide_text.h"

#include <windows.h>

namespace vq {

namespace {

// What a lane that Ctrl-C ended exits with, what it exits with when a handed-on request to end ended it
// (stop_signals_win32.cpp), and the number a killed lane is reported with (as on Linux).
constexpr DWORD kControlCExit = 0xC000013A;
constexpr DWORD kTerminatedExit = 128 + kStopTerminate;
constexpr int kKilled = 9;
// The lane takes the stops handed on from the pipe this names (see stop_signals_win32.cpp).
constexpr wchar_t kLaneStopsVariable[] = L"VQCTL_LANE_STOPS";
// What the other code calls this program.
constexpr char kThisProgram[] = "/proc/self/exe";
// How often a wait looks at the lanes' pipes, which cannot be waited on.
constexpr DWORD kPipeLookMs = 5;

void CloseOne(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// This environment with the lane's stop pipe named, as CreateProcessW takes it.
std::wstring LaneEnvironment(HANDLE stops) {
  std::wstring block;
  const std::wstring name = std::wstring(kLaneStopsVariable) + L"=";
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
      if (_wcsnicmp(entry, name.c_str(), name.size()) == 0) continue;
      block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
  }
  block += name + std::to_wstring(reinterpret_cast<std::uintptr_t>(stops));
  block.push_back(L'\0');
  return block;  // its last NUL is the string's own terminator
}

// Both ends of a pipe, only child's end inherited by a process started now.
bool MakePipe(HANDLE& read, HANDLE& write, bool childReads) {
  if (!CreatePipe(&read, &write, nullptr, 0)) return false;
  SetHandleInformation(childReads ? read : write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return true;
}

}  // namespace

// One argument as CommandLineToArgvW and the C runtime take it back: quoted when it holds a blank or a
// quote (or is empty), a quote escaped, and backslashes doubled only where they come before a quote.
std::wstring QuoteForCommandLine(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

struct LaneProcess::Handles {
  HANDLE Process = nullptr;
  DWORD Pid = 0;
  HANDLE Out = nullptr;
  HANDLE Err = nullptr;
  HANDLE Stops = nullptr;  // our end of the lane's stop pipe
  bool Killed = false;

  HANDLE& Pipe(LanePipe pipe) { return pipe == LanePipe::Out ? Out : Err; }
};

LaneProcess::LaneProcess() : Handles_(std::make_unique<Handles>()) {}

LaneProcess::~LaneProcess() {
  CloseOne(Handles_->Out);
  CloseOne(Handles_->Err);
  CloseOne(Handles_->Stops);
  CloseOne(Handles_->Process);
}

bool LaneProcess::Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        std::string& why) {
  const std::wstring path = program == kThisProgram ? ThisProgram() : ui::Widen(program);
  if (path.empty()) {
    why = ui::SystemErrorText(GetLastError());
    return false;
  }
  std::wstring commandLine = L"vqctl";
  for (const std::string& arg : args) commandLine += L" " + QuoteForCommandLine(ui::Widen(arg));

  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  HANDLE stopsRead = nullptr, stopsWrite = nullptr, nothing = nullptr;
  const auto closeAll = [&] {
    for (HANDLE* h : {&outRead, &outWrite, &errRead, &errWrite, &stopsRead, &stopsWrite}) CloseOne(*h);
    if (nothing != INVALID_HANDLE_VALUE) CloseOne(nothing);
  };
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                        nullptr);
  if (nothing == INVALID_HANDLE_VALUE || !MakePipe(outRead, outWrite, false) || !MakePipe(errRead, errWrite, false) ||
      !MakePipe(stopsRead, stopsWrite, true)) {
    why = ui::SystemErrorText(GetLastError());
    closeAll();
    return false;
  }
  std::wstring environment = LaneEnvironment(stopsRead);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION started{};
  // A console of its own that no key reaches, and a group of its own: the user's Ctrl-C reaches a lane
  // only as handed on, once per press, through its stop pipe.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
  const std::wstring folder = ui::Widen(dir);
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
    why = ui::SystemErrorText(GetLastError());
    closeAll();
    return false;
  }
  CloseHandle(started.hThread);
  CloseOne(outWrite);
  CloseOne(errWrite);
  CloseOne(stopsRead);
  CloseOne(nothing);
  Handles& h = *Handles_;
  h.Process = started.hProcess;
  h.Pid = started.dwProcessId;
  h.Out = outRead;
  h.Err = errRead;
  h.Stops = stopsWrite;
  h.Killed = false;
  return true;
}

bool LaneProcess::Running() const { return Handles_->Process != nullptr; }

long long LaneProcess::Id() const { return Running() ? static_cast<long long>(Handles_->Pid) : -1; }

bool LaneProcess::Open(LanePipe pipe) const { return Handles_->Pipe(pipe) != nullptr; }

PipeRead LaneProcess::Read(LanePipe pipe, std::string& text) {
  HANDLE& handle = Handles_->Pipe(pipe);
  DWORD available = 0;
  // A broken pipe is its end: the lane and all it started have let go of it.
  if (!handle || !PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
    CloseOne(handle);
    return PipeRead::Closed;
  }
  if (available == 0) return PipeRead::Empty;
  char buffer[65536];
  DWORD got = 0;
  if (!ReadFile(handle, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) {
    CloseOne(handle);
    return PipeRead::Closed;
  }
  text.assign(buffer, got);
  return PipeRead::Data;
}

void LaneProcess::Close(LanePipe pipe) { CloseOne(Handles_->Pipe(pipe)); }

void LaneProcess::Stop(int stop) {
  if (!Running() || !Handles_->Stops) return;
  const auto byte = static_cast<unsigned char>(stop);
  DWORD written = 0;
  WriteFile(Handles_->Stops, &byte, 1, &written, nullptr);
}

void LaneProcess::Kill() {
  if (Running() && TerminateProcess(Handles_->Process, 1)) Handles_->Killed = true;
}

std::optional<LaneExit> LaneProcess::Reap() {
  Handles& h = *Handles_;
  DWORD code = 0;
  if (!Running() || WaitForSingleObject(h.Process, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(h.Process, &code)) {
    return std::nullopt;
  }
  CloseOne(h.Process);
  CloseOne(h.Stops);
  if (h.Killed) return LaneExit{true, kKilled};
  switch (code) {
    case kControlCExit:
      return LaneExit{true, kStopInterrupt};
    case kTerminatedExit:
      return LaneExit{true, kStopTerminate};
    // A crash, told as the signal that ends a program for it elsewhere.
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
      return LaneExit{true, 11};
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return LaneExit{true, 4};
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return LaneExit{true, 8};
    default:
      return LaneExit{false, static_cast<int>(code)};
  }
}

std::vector<LaneReady> WaitForLanes(const std::vector<LaneProcess*>& lanes, const StopSignals& stops,
                                    std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + wait;
  // The stop event and the lanes' processes are waited on; their pipes are looked at in between.
  std::vector<HANDLE> waitables;
  if (const auto event = reinterpret_cast<HANDLE>(stops.WaitHandle())) waitables.push_back(event);
  for (const LaneProcess* lane : lanes) {
    if (lane->Running() && waitables.size() < MAXIMUM_WAIT_OBJECTS) waitables.push_back(lane->Handles_->Process);
  }
  for (;;) {
    std::vector<LaneReady> ready;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (!lanes[i]->Running()) continue;
      for (const LanePipe pipe : {LanePipe::Out, LanePipe::Err}) {
        const HANDLE handle = lanes[i]->Handles_->Pipe(pipe);
        DWORD available = 0;
        if (handle && (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)) {
          ready.push_back({i, pipe});
        }
      }
    }
    if (!ready.empty()) return ready;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return ready;
    const DWORD slice = std::min<DWORD>(kPipeLookMs, static_cast<DWORD>(left));
    if (waitables.empty()) {
      Sleep(slice);
    } else if (WaitForMultipleObjects(static_cast<DWORD>(waitables.size()), waitables.data(), FALSE, slice) !=
               WAIT_TIMEOUT) {
      return ready;  // a stop, or a lane's end: the caller takes it
    }
  }
}

std::string SignalName(int signal) {
  switch (signal) {
    case kStopInterrupt: return "SIGINT";
    case 4: return "SIGILL";
    case 8: return "SIGFPE";
    case kKilled: return "SIGKILL";
    case 11: return "SIGSEGV";
    case kStopTerminate: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace vq
