#pragma once
// vqmanager's command line. Options Qt knows (-platform, -style, ...) are left to Qt.

#include <string>
#include <vector>

namespace vq::app {

struct CommandLine {
  bool Help = false;
  bool Version = false;
  bool Demo = false;                // the simulated unit's session (started by the demo script)
  std::vector<std::string> Ports;   // --port PATH, repeatable: listed first in both wizards
  std::vector<std::string> Unknown; // options that are neither ours nor, once Qt has had its turn, Qt's
  std::string Error;                // a malformed option of ours, e.g. --port without a path
};

// Reads our options from args (the program name excluded); anything else lands in Unknown.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace vq::app
