#pragma once
// vqmanager's command line, checked whole before Qt starts: our options, and the options Qt takes
// (-platform NAME, -style NAME, -reverse, ...), which are left for Qt.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vq::app {

struct CommandLine {
  bool Help = false;
  bool Version = false;
  bool Demo = false;                // start the simulated unit and offer its port first
  std::vector<std::string> Ports;   // --port PATH, repeatable: listed first in both wizards
  std::string FirmwareUrl;          // --firmware-url URL: where the firmware wizard fetches images
  std::string Trace;                // --trace FILE: every byte on the link, written to a new file
  std::string Platform;             // -platform NAME, for the display check
  std::vector<std::string> Unknown; // arguments that are neither ours nor Qt's
  std::string Error;                // a malformed option, e.g. --port without a path
};

// Reads args (the program name excluded).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

// Reads one environment variable; null when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// Why Qt would find no display to open a window on (it aborts then), as a one-line message; none
// when there is one, or when the platform named (-platform or QT_QPA_PLATFORM) needs none, such as
// offscreen.
std::optional<std::string> MissingDisplay(const CommandLine& line, const EnvLookup& env);

}  // namespace vq::app
