#pragma once
// vqctl's command line: the verbs as subcommands, the options every verb shares, the exit codes
// (0 done, 1 the unit or the link failed, 2 bad usage) and one-line errors on stderr.

#include <ostream>

namespace vq {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int RunVqctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vq
