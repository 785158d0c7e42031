#include "app/quit_signals.h"

#include <windows.h>

namespace vq::app {

namespace {

HANDLE g_QuitRequested = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(g_QuitRequested);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns: waiting here gives main the time to
      // return and clean up (its own exit ends this thread; the system's time limit ends the wait).
      ::SetEvent(g_QuitRequested);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::optional<std::intptr_t> CatchQuitRequests() {
  // Manual reset: the request stays signalled for whoever looks after it came.
  if (g_QuitRequested == nullptr) g_QuitRequested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_QuitRequested == nullptr) return std::nullopt;
  if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) return std::nullopt;
  return reinterpret_cast<std::intptr_t>(g_QuitRequested);
}

}  // namespace vq::app
