/*
 * Helpers for posting to the setup controller, reading reply pieces, translating keys and stepping
 * the progress label. ProgressFrames alone keeps state.
 */
#include "settings/settings_page.h"

#include "settings/settings_texts.h"
#include "shell/notify_windows.h"

namespace vq {

void PostToSetup(std::uint32_t msg, std::uintptr_t w, ui::Payload data) {
  ui::PostTo(g_hSetupWnd.load(), msg, w, 0, std::move(data));
}

std::string ReplyPieceText(const ui::Message& message, std::size_t limit) {
  std::string_view text = message.Text();
  // Declared outside the block because text views it until the return.
  std::string fromBytes;
  if (text.empty() && !message.Bytes().empty()) {
    fromBytes.assign(message.Bytes().begin(), message.Bytes().end());
    text = fromBytes;
  }
  // Cutting at the NUL comes first, so the limit only counts real text.
  if (const auto end = text.find('\0'); end != std::string_view::npos) text = text.substr(0, end);
  return std::string(text.substr(0, limit));
}

bool EnterEscToTab(ui::Message& message) {
  if (message.Id != ui::WM_KEYDOWN) return false;
  if (message.WParam != ui::VK_RETURN && message.WParam != ui::VK_ESCAPE) return false;
  message.WParam = ui::VK_TAB;
  return true;
}

std::string_view ProgressFrames::Next() {
  const std::string_view frame = UpdatingFrames[static_cast<std::size_t>(Frame_)];
  // Wraps after the last frame: 0, 1, 2, 3, 4, then 0 again.
  Frame_ = Frame_ >= static_cast<int>(UpdatingFrames.size()) - 1 ? 0 : Frame_ + 1;
  return frame;
}

}  // namespace vq
