/*
 * Passes message boxes and file questions to the installed service, kept in two process-wide
 * pointers that own nothing. With no service, text goes to standard error and file questions get
 * an empty answer.
 */
#include "ui/services.h"

#include <cstdio>

namespace ui {

namespace {
MessageBoxService* g_messageBoxes = nullptr;
FileDialogService* g_fileDialogs = nullptr;
}  // namespace

void SetMessageBoxService(MessageBoxService* service) { g_messageBoxes = service; }
void SetFileDialogService(FileDialogService* service) { g_fileDialogs = service; }

void ShowMessageBox(Window* owner, const std::string& text, const std::string& caption) {
  if (g_messageBoxes) {
    g_messageBoxes->Show(owner, text, caption);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void OpenFileDialog(Window* owner, const std::string& title, const std::string& filter,
                    std::function<void(std::optional<std::string>)> done) {
  if (g_fileDialogs) {
    g_fileDialogs->OpenFile(owner, title, filter, std::move(done));
  } else if (done) {
    // Answers before returning, so a caller waiting for done still gets its one call.
    done(std::nullopt);
  }
}

}  // namespace ui
