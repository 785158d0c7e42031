#include "cli/console.h"

#include <cstdlib>
#include <mutex>

#include "ui/wide_text.h"

#include <windows.h>
#include <shellapi.h>

namespace vq {

namespace {

HANDLE StdoutHandle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// What the console had before this run, put back when it ends: the code page and the mode belong to
// the console, which the shell that started us goes on using.
std::mutex gSavedLock;
UINT gSavedCodePage = 0;
DWORD gSavedMode = 0;
bool gModeSaved = false;

}  // namespace

void PrepareConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    {
      const std::lock_guard lock(gSavedLock);
      gSavedCodePage = GetConsoleOutputCP();
      if (gSavedCodePage != 0) SetConsoleOutputCP(CP_UTF8);
      DWORD mode = 0;
      if (GetConsoleMode(StdoutHandle(), &mode)) {
        gSavedMode = mode;
        gModeSaved = true;
        // A console without escape sequences refuses the flag; StdoutIsTerminal then answers false and
        // the progress comes as plain lines.
        SetConsoleMode(StdoutHandle(), mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      }
    }
    std::atexit(RestoreConsole);
  });
}

void RestoreConsole() {
  const std::lock_guard lock(gSavedLock);
  if (gSavedCodePage != 0) SetConsoleOutputCP(gSavedCodePage);
  if (gModeSaved) SetConsoleMode(StdoutHandle(), gSavedMode);
  gSavedCodePage = 0;
  gModeSaved = false;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // argv came through the ANSI code page, which cannot hold every name; the wide command line can.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(ui::Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(StdoutHandle(), &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(StdoutHandle(), &info)) return 80;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 80;
}

}  // namespace vq
