#pragma once
// vqctl's exit codes, the same for every verb.

namespace vq {

inline constexpr int kExitOk = 0;      // done
inline constexpr int kExitFailed = 1;  // the unit or the link failed
inline constexpr int kExitUsage = 2;   // bad usage: nothing was tried

}  // namespace vq
