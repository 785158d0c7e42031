#pragma once
// Messages of the window framework: a target window, a number, two integer parameters and an owned
// payload. Text and bytes always travel as their own copy, never as a pointer into the sender's buffer.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ui {

using WindowId = std::uint32_t;  // 0: none; never reused during a run
using Payload = std::variant<std::monostate, std::string, std::vector<std::uint8_t>>;

struct Message {
  WindowId Target = 0;
  std::uint32_t Id = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  Payload Data;

  // The payload's text, or an empty text when it carries none.
  const std::string& Text() const;
  // The payload's bytes, or none.
  const std::vector<std::uint8_t>& Bytes() const;
};

// Framework message numbers (the toolkit-neutral subset the program uses).
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_USER = 0x0400;

// Virtual keys carried in WParam of WM_KEYDOWN; LParam bit 0 is set while Shift is held.
inline constexpr std::uintptr_t VK_TAB = 0x09;
inline constexpr std::uintptr_t VK_RETURN = 0x0D;
inline constexpr std::uintptr_t VK_ESCAPE = 0x1B;
inline constexpr std::uintptr_t VK_F1 = 0x70;
inline constexpr std::intptr_t kKeyShift = 1;

// Command ids with a fixed meaning.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Notification codes of controls, carried with a command.
enum class Notify : int {
  Clicked = 0,        // BN_CLICKED: button pressed, check box or radio button clicked
  SelChange = 1,      // CBN_SELCHANGE
  EditChange = 0x300, // EN_CHANGE: the user changed an edit's text
  TabSelChange = -551 // TCN_SELCHANGE: the user picked another tab
};

}  // namespace ui
