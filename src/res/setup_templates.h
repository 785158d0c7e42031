#pragma once
// The setup wizard (dialog 141) and its two pages (142, 143).

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int kIddSetupMain = 141;
inline constexpr int kIddSetupSub1 = 142;
inline constexpr int kIddSetupSub2 = 143;

// Page 142, "Step1 : Cable Connection".
inline constexpr int kIdcSetupTitle = 1004;
inline constexpr int kIdcSetupPortList = 1005;
inline constexpr int kIdcSetupReconnect = 1025;
inline constexpr int kIdcSetupDeviceName = 1011;
inline constexpr int kIdcSetupBootVersion = 1014;
inline constexpr int kIdcSetupAppVersion = 1012;
inline constexpr int kIdcSetupFpgaVersion = 1029;
inline constexpr int kIdcSetupReleaseDate = 1013;
inline constexpr int kIdcSetupNewName = 1040;
inline constexpr int kIdcSetupApply = 1037;
inline constexpr int kSetupNameLimit = 16;

// A CUserEdit: a value field the program writes and the keyboard never changes.
ui::ControlTemplate CUserEdit(int id, ui::Rect bounds);

const ui::DialogTemplate& SetupMainTemplate();
const ui::DialogTemplate& SetupSub1Template();
const ui::DialogTemplate& SetupSub2Template();

}  // namespace vq::res
