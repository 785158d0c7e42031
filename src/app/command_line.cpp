#include "app/command_line.h"

namespace vq::app {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      line.Help = true;
    } else if (a == "--version") {
      line.Version = true;
    } else if (a == "--demo") {
      line.Demo = true;
    } else if (a == "--port") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        line.Error = "--port needs the path of a serial port";
        break;
      }
      line.Ports.push_back(args[++i]);
    } else if (a.rfind("--port=", 0) == 0) {
      if (a.size() == 7) {
        line.Error = "--port needs the path of a serial port";
        break;
      }
      line.Ports.push_back(a.substr(7));
    } else {
      line.Unknown.push_back(a);
    }
  }
  return line;
}

std::string UsageText() {
  return "Usage: vqmanager [options]\n"
         "The maintenance tool of the VQ-VELKOR9 video matrix switcher: firmware download and setup.\n"
         "\n"
         "Options:\n"
         "  --port PATH   a serial port to offer first in both wizards (repeatable)\n"
         "  --demo        a session with the simulated unit\n"
         "  --version     print the version and exit\n"
         "  -h, --help    print this help and exit\n"
         "Qt's own options (-platform NAME, ...) are accepted too.\n";
}

}  // namespace vq::app
