#pragma once
// vqctl's front: the program's dialogs run unchanged, with no widgets. It keeps track of which windows
// exist (so a verb can find them), turns message boxes into lines on stderr ("vqctl: <text>") and,
// with --json, into events on stdout, and answers the file dialog with the path given on the command
// line. While it exists it is the front and both services in use. UI thread only.

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/user_driver.h"
#include "ui/clock.h"
#include "ui/event_loop.h"
#include "ui/front.h"
#include "ui/services.h"

namespace vq {

// One event as one line of JSON; texts that are not UTF-8 are replaced, never fatal.
void PrintJsonLine(std::ostream& out, const nlohmann::json& event);

class TerminalFront : public ui::Front, public ui::MessageBoxService, public ui::FileDialogService {
 public:
  TerminalFront(std::ostream& out, std::ostream& err, bool json);
  ~TerminalFront() override;
  TerminalFront(const TerminalFront&) = delete;
  TerminalFront& operator=(const TerminalFront&) = delete;

  // The path the file dialog answers with; none: the user cancels it.
  void SetFileAnswer(std::optional<std::string> path) { FileAnswer_ = std::move(path); }
  int FileDialogsOpened() const { return FileDialogsOpened_; }

  // Every message box shown so far, oldest first.
  const std::vector<std::string>& Messages() const { return Messages_; }

  // The windows that exist, oldest first.
  const std::vector<ui::WindowId>& Windows() const { return Windows_; }

  // With --json, one line of JSON on stdout; nothing otherwise.
  void Event(const nlohmann::json& event);
  // Why a verb failed: "vqctl: <text>" on stderr and, with --json, an error event.
  void Error(const std::string& text);

  // ui::Front
  void WindowCreated(ui::Window& window) override;
  void WindowDestroyed(ui::Window& window) override;

  // ui::MessageBoxService
  void Show(ui::Window* owner, const std::string& text, const std::string& caption) override;

  // ui::FileDialogService: the answer comes once the caller's handler has returned, as from a dialog.
  void OpenFile(ui::Window* owner, const std::string& title, const std::string& filter,
                std::function<void(std::optional<std::string>)> done) override;

 private:
  std::ostream& Out_;
  std::ostream& Err_;
  bool Json_;
  ui::Front* PreviousFront_;
  std::optional<std::string> FileAnswer_;
  int FileDialogsOpened_ = 0;
  std::vector<std::string> Messages_;
  std::vector<ui::WindowId> Windows_;
};

// What a verb of vqctl runs the wizards on: the steady clock, the loop, the terminal front and the
// driver that plays the user. One per run.
class TerminalSession {
 public:
  TerminalSession(std::ostream& out, std::ostream& err, bool json);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  ui::EventLoop& Loop() { return Loop_; }
  TerminalFront& Front() { return Front_; }
  UserDriver& Driver() { return Driver_; }

 private:
  ui::SteadyClock Clock_;
  ui::EventLoop Loop_;
  TerminalFront Front_;
  UserDriver Driver_;
};

}  // namespace vq
