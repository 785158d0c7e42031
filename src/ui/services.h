#pragma once
// Message boxes and the file-open dialog, as services: Qt dialogs in the program, recorded fakes in the
// tests, plain text on a terminal. None of them blocks: a result comes back through a callback.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Window;

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual void Show(Window* owner, const std::string& text, const std::string& caption) = 0;
};

class FileDialogService {
 public:
  virtual ~FileDialogService() = default;
  // filter: e.g. "Firmware image (*.vqf)". done gets the chosen path, or none when cancelled.
  virtual void OpenFile(Window* owner, const std::string& title, const std::string& filter,
                        std::function<void(std::optional<std::string>)> done) = 0;
};

void SetMessageBoxService(MessageBoxService* service);
void SetFileDialogService(FileDialogService* service);
// Shows a message box through the service in use (on standard error when there is none).
void ShowMessageBox(Window* owner, const std::string& text, const std::string& caption = "");
// Asks for a file through the service in use (none: done gets no path).
void OpenFileDialog(Window* owner, const std::string& title, const std::string& filter,
                    std::function<void(std::optional<std::string>)> done);

// Keeps the text of every message box shown while it exists: it is the service in use from its
// construction to its destruction (for tests).
class RecordingMessageBoxService : public MessageBoxService {
 public:
  RecordingMessageBoxService() { SetMessageBoxService(this); }
  ~RecordingMessageBoxService() override { SetMessageBoxService(nullptr); }
  RecordingMessageBoxService(const RecordingMessageBoxService&) = delete;
  RecordingMessageBoxService& operator=(const RecordingMessageBoxService&) = delete;
  void Show(Window*, const std::string& text, const std::string&) override { Texts.push_back(text); }
  std::vector<std::string> Texts;
};

}  // namespace ui
