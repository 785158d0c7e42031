#pragma once
// vqctl's command line: the verbs as subcommands, the options every verb shares (given before or after
// the verb's name), the exit codes and one-line errors on stderr.

#include <ostream>

#include "cli/exit_codes.h"

namespace vq {

int RunVqctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vq
