#pragma once
// The words the firmware file page shows for a fetch's end, which vqctl reads and says too: one place,
// so the two can never disagree.

namespace vq::res {

inline constexpr const char* kFetchFailedText = "Download Unsuccessful";
inline constexpr const char* kFetchRefusedText = "The file was not found";
inline constexpr const char* kFetchDoneText = "Download Successful";

}  // namespace vq::res
