#include "cli/terminal_front.h"

#include <algorithm>

#include "cli/terminal_text.h"
#include "ui/window.h"

namespace vq {

namespace {
// A message box may hold several lines; on a terminal it is one line, its lines joined by a blank.
std::string OneLine(const std::string& text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
      if (!line.empty() && i + 1 < text.size()) line += ' ';
      continue;
    }
    line += text[i];
  }
  return EscapeControls(line);
}
}  // namespace

TerminalFront::TerminalFront(std::ostream& out, std::ostream& err, bool json)
    : Out_(out), Err_(err), Json_(json), PreviousFront_(ui::CurrentFront()) {
  ui::SetFront(this);
  ui::SetMessageBoxService(this);
  ui::SetFileDialogService(this);
}

TerminalFront::~TerminalFront() {
  if (ui::CurrentFront() == this) ui::SetFront(PreviousFront_);
  ui::SetMessageBoxService(nullptr);
  ui::SetFileDialogService(nullptr);
}

void PrintJsonLine(std::ostream& out, const nlohmann::json& event) {
  // Texts from the unit or from file names are bytes, not always UTF-8: replaced, never fatal.
  // Read on a terminal too: C1 controls escaped as the dump escapes C0 ones.
  out << EscapeC1InJson(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << "\n" << std::flush;
}

void TerminalFront::Event(const nlohmann::json& event) {
  if (Json_) PrintJsonLine(Out_, event);
}

void TerminalFront::Error(const std::string& text) {
  Err_ << "vqctl: " << OneLine(text) << "\n" << std::flush;
  Event({{"event", "error"}, {"text", text}});
}

void TerminalFront::WindowCreated(ui::Window& window) { Windows_.push_back(window.Id()); }

void TerminalFront::WindowDestroyed(ui::Window& window) {
  Windows_.erase(std::remove(Windows_.begin(), Windows_.end(), window.Id()), Windows_.end());
}

void TerminalFront::Show(ui::Window*, const std::string& text, const std::string&) {
  Messages_.push_back(text);
  Err_ << "vqctl: " << OneLine(text) << "\n" << std::flush;
  Event({{"event", "message"}, {"text", text}});
}

void TerminalFront::OpenFile(ui::Window*, const std::string&, const std::string&,
                             std::function<void(std::optional<std::string>)> done) {
  ++FileDialogsOpened_;
  if (!done) return;
  ui::EventLoop* loop = ui::EventLoop::Current();
  if (!loop) {
    done(FileAnswer_);
    return;
  }
  loop->Defer([done = std::move(done), answer = FileAnswer_] { done(answer); });
}

TerminalSession::TerminalSession(std::ostream& out, std::ostream& err, bool json)
    : Loop_(Clock_), Front_(out, err, json), Driver_(Loop_, Front_) {}

// The driver goes first (it listens to the loop), then the front; the loop last, with the dialogs it holds.
TerminalSession::~TerminalSession() = default;

}  // namespace vq
