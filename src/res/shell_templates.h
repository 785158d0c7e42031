#pragma once
// The application shell's dialogs (main menu, About, Support) and the program's string table.

#include <string>

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int kIddAboutBox = 100;
inline constexpr int kIddMainMenu = 102;
inline constexpr int kIddSupport = 171;
inline constexpr int kIdrMainFrame = 128;  // the program icon

inline constexpr int kIdsAboutBox = 101;           // the About item of the main menu's system menu
inline constexpr int kIdsSocketsInitFailed = 103;

const ui::DialogTemplate& AboutBoxTemplate();
const ui::DialogTemplate& MainMenuTemplate();
const ui::DialogTemplate& SupportTemplate();

// A text of the string table; empty when there is none with that id.
std::string ResString(int id);

}  // namespace vq::res
