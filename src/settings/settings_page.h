// What the settings pages share: the setup controller they post their requests to, the reply pieces
// they get back, the progress frames and the keys that must never close the wizard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/window.h"

namespace vq {

// Posts to the setup controller's window (g_hSetupWnd); nothing when no setup wizard is open.
void PostToSetup(std::uint32_t msg, std::uintptr_t w = 0, ui::Payload data = {});

// The text of a reply piece the controller handed over, up to its NUL and at most limit characters
// (the page's copy of the piece is that long).
std::string ReplyPieceText(const ui::Message& message, std::size_t limit);

// Enter and Esc become Tab, so neither closes the wizard from a page; true if the key was one of them.
bool EnterEscToTab(ui::Message& message);

// The "Updating." frames, one per tick, round and round.
class ProgressFrames {
 public:
  void Reset() { Frame_ = 0; }
  std::string_view Next();

 private:
  int Frame_ = 0;
};

}  // namespace vq
