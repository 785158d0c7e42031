// vqmanager on Windows: the same program with native dialogs. The Win32 message loop hosts the
// window framework's loop; the shell runs the main menu, whose buttons build the two wizards.
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/quit_signals.h"
#include "app/wizard_actions.h"
#include "shell/reduvov_app.h"
#include "ui/wide_text.h"
#include "ui/win32/event_pump_win32.h"
#include "ui/win32/front_win32.h"

#include <shellapi.h>

#include <cstdio>

namespace {

// The arguments as the user typed them, in UTF-8 (the C runtime's argv is in the ANSI code page).
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; wide && i < count; ++i) args.push_back(ui::Narrow(wide[i]));
  if (wide) LocalFree(wide);
  return args;
}

// A program without a console of its own still answers --help and --version, and reports mistakes, in
// the console it was started from; output that is redirected stays where it goes.
void UseParentConsole() {
  const auto missing = [](DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
  };
  if (!missing(STD_OUTPUT_HANDLE) && !missing(STD_ERROR_HANDLE)) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (missing(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
  if (missing(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int main() {
  UseParentConsole();
  // Declared before the windows, so what it started (the demo unit and its folder, the trace) outlives
  // them and ends on every way out.
  vq::app::Program program;
  if (const auto code = vq::app::PrepareProgram(Arguments(), program, false)) return *code;
  const auto quitRequests = vq::app::CatchQuitRequests();

  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::win32::Win32EventPump pump(loop);
  ui::win32::Win32Front front;
  front.SetMessageBoxCaption("VQ-VELKOR9 Device Manager");

  vq::CVAReduvovApp shell(vq::app::WizardActions(program.Ports));
  if (!shell.InitInstance([] { PostQuitMessage(0); })) {
    // The start-up message: the program ends when it is closed.
    front.RunRequests();
    return 1;
  }
  if (!shell.AboutItemText().empty()) {
    front.AddSystemMenuItem(shell.MainWindow(), vq::kIdmAbout, shell.AboutItemText());
  }
  return ui::win32::RunMessageLoop(&front, quitRequests ? reinterpret_cast<HANDLE>(*quitRequests) : nullptr);
}
