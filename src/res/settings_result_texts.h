#pragma once
// The settings pages' result line once a command ended, which vqctl reads to tell whether the unit
// took a setting: one place, so the two can never disagree.

namespace vq::res {

inline constexpr const char* kSettingDoneText = "Done!";
inline constexpr const char* kSettingFailedText = "Failed!";
// The System page's built-in EDID for every input ends in this word once the last input took it.
inline constexpr const char* kSettingFinishedText = "Finish!";

}  // namespace vq::res
