#pragma once
// The setup wizard (dialog 141) and its two pages (142, 143).

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int kIddSetupMain = 141;
inline constexpr int kIddSetupSub1 = 142;
inline constexpr int kIddSetupSub2 = 143;

const ui::DialogTemplate& SetupMainTemplate();
const ui::DialogTemplate& SetupSub1Template();
const ui::DialogTemplate& SetupSub2Template();

}  // namespace vq::res
