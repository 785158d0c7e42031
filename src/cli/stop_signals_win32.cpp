#include "cli/stop_signals.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "cli/console.h"

#include <windows.h>

namespace vq {

namespace {

// The exit code of a console program that Ctrl-C ended; and of a lane that a handed-on request to end
// ended, which its parent tells from a failure (see lane_process_win32.cpp).
constexpr UINT kControlCExit = 0xC000013A;
constexpr UINT kLaneTerminatedExit = 128 + kStopTerminate;

// A lane has a console of its own, which no key reaches: its parent hands the stops on as bytes (the
// stop's number) on a pipe whose inherited handle this variable names (see lane_process_win32.cpp).
constexpr wchar_t kLaneStopsVariable[] = L"VQCTL_LANE_STOPS";

std::mutex gLock;
std::vector<int> gCaught;
// Set while gCaught holds something. It and the lane's pipe live as long as the program: a console
// handler may still be running on its own thread when a StopSignals goes.
HANDLE gCaughtEvent = nullptr;
HANDLE gLaneStops = nullptr;

void Catch(int stop) {
  const std::lock_guard lock(gLock);
  gCaught.push_back(stop);
  SetEvent(gCaughtEvent);
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      Catch(kStopInterrupt);
      return TRUE;
    case CTRL_BREAK_EVENT:
      Catch(kStopTerminate);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      Catch(kStopTerminate);
      // The system ends the process as soon as this returns; holding it gives the run the few seconds
      // the system allows to leave the unit tidy.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

HANDLE LaneStopsPipe() {
  wchar_t value[32] = {};
  const DWORD length = GetEnvironmentVariableW(kLaneStopsVariable, value, 32);
  if (length == 0 || length >= 32) return nullptr;
  wchar_t* end = nullptr;
  const unsigned long long number = std::wcstoull(value, &end, 10);
  if (end == value || *end != L'\0') return nullptr;
  const auto pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
  // Only a pipe we were handed is read; a stray value names some other handle of ours, or none.
  return GetFileType(pipe) == FILE_TYPE_PIPE ? pipe : nullptr;
}

void Prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    gCaughtEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gLaneStops = LaneStopsPipe();
  });
}

// The stops the parent has sent so far.
void ReadLaneStops(std::vector<int>& stops) {
  if (!gLaneStops) return;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(gLaneStops, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    unsigned char bytes[16];
    DWORD got = 0;
    if (!ReadFile(gLaneStops, bytes, available < sizeof bytes ? available : sizeof bytes, &got, nullptr) || got == 0) {
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (bytes[i] == kStopInterrupt || bytes[i] == kStopTerminate) stops.push_back(bytes[i]);
    }
  }
}

}  // namespace

StopSignals::StopSignals() {
  Prepare();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  const std::lock_guard lock(gLock);
  gCaught.clear();
  if (gCaughtEvent) ResetEvent(gCaughtEvent);
}

std::intptr_t StopSignals::WaitHandle() const { return reinterpret_cast<std::intptr_t>(gCaughtEvent); }

std::vector<int> StopSignals::Take() {
  std::vector<int> stops;
  ReadLaneStops(stops);
  const std::lock_guard lock(gLock);
  stops.insert(stops.end(), gCaught.begin(), gCaught.end());
  gCaught.clear();
  if (gCaughtEvent) ResetEvent(gCaughtEvent);
  return stops;
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  RestoreConsole();
  if (signal == kStopInterrupt) ExitProcess(kControlCExit);
  ExitProcess(gLaneStops ? kLaneTerminatedExit : 1);
}

}  // namespace vq
