#pragma once
// The firmware download wizard (dialog 129) and its three pages (130, 133, 137).

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int kIddDownloadMain = 129;
inline constexpr int kIddDownloadSub1 = 130;
inline constexpr int kIddDownloadSub2 = 133;
inline constexpr int kIddDownloadSub3 = 137;

const ui::DialogTemplate& DownloadMainTemplate();
const ui::DialogTemplate& DownloadSub1Template();
const ui::DialogTemplate& DownloadSub2Template();
const ui::DialogTemplate& DownloadSub3Template();

}  // namespace vq::res
