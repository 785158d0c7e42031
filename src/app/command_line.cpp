/*
 * Reads the program's arguments into a CommandLine and works out beforehand whether a window could
 * open. ParseCommandLine collects our own options, checks the form of Qt's, and stops at the first
 * malformed one by filling Error. The Platform it found then feeds MissingDisplay, which sees the
 * environment through the function it is given. Neither prints or exits: that is left to the
 * caller, who gets Error, Unknown and the returned message.
 */
#include "app/command_line.h"

#include <algorithm>
#include <regex>
#include <string_view>

namespace vq::app {

namespace {

constexpr const char* kPortNeedsPath = "--port needs the path of a serial port";

// Only the web's two schemes, with a host, and nothing a terminal or a request line would mangle.
bool IsWebAddress(const std::string& url) {
  static const std::regex kWeb("^https?://[^/?#]+([/?#].*)?$", std::regex::icase);
  return std::regex_match(url, kWeb) &&
         std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

// The options QGuiApplication, its xcb platform and QApplication take, without their dash.
constexpr std::string_view kQtWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "qmljsdebugger", "display", "geometry", "title", "name", "visual", "ncols", "cmap",
    "im", "inputstyle", "session", "style", "stylesheet"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// N comes from the array itself, so a name can be added to either list with no count to update.
template <std::size_t N>
bool Contains(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size() && line.Error.empty(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      line.Help = true;
    } else if (a == "--version") {
      line.Version = true;
    } else if (a == "--demo") {
      line.Demo = true;
    } else if (a == "--port") {
      // The next argument is taken as the path whatever it looks like, and ++i below keeps the
      // loop from reading it again as an option.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        line.Error = kPortNeedsPath;
      } else {
        line.Ports.push_back(args[++i]);
      }
    } else if (a.starts_with("--port=")) {
      if (a.size() == 7) {
        line.Error = kPortNeedsPath;
      } else {
        line.Ports.push_back(a.substr(7));
      }
    } else if (a == "--trace" || a.starts_with("--trace=")) {
      // More than the 7 characters of "--trace" means the "=" form, and exactly 8 is "--trace="
      // with nothing behind it. The || below belongs to the separate form alone.
      const bool joined = a.size() > 7;
      if (joined ? a.size() == 8 : i + 1 >= args.size() || args[i + 1].empty()) {
        line.Error = "--trace needs the name of a new file";
        break;
      }
      line.Trace = joined ? a.substr(8) : args[++i];
    } else if (a == "--firmware-url" || a.starts_with("--firmware-url=")) {
      // The bare option has 14 characters. An empty value is caught further down by IsWebAddress,
      // which needs a host.
      const bool joined = a.size() > 14;
      if (!joined && i + 1 >= args.size()) {
        line.Error = "--firmware-url needs the address of a firmware image";
        break;
      }
      line.FirmwareUrl = joined ? a.substr(15) : args[++i];
      if (!IsWebAddress(line.FirmwareUrl)) {
        line.Error = "--firmware-url takes an http:// or https:// address, not '" + line.FirmwareUrl + "'";
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] != '-') {
      // Qt's options take one dash, their value as the next argument or after "=".
      const std::string_view option = std::string_view(a).substr(1);
      const auto equals = option.find('=');
      const std::string_view name = option.substr(0, equals);
      // A flag given a value, as in "-reverse=1", fails this test and ends up in Unknown.
      if (Contains(kQtFlags, name) && equals == std::string_view::npos) continue;
      if (!Contains(kQtWithValue, name)) {
        line.Unknown.push_back(a);
        continue;
      }
      std::string value;
      if (equals != std::string_view::npos) {
        value = option.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      // Empty covers both "-style=" and "-style" as the last argument. Values other than the
      // platform's are checked and dropped, since Qt reads its options itself.
      if (value.empty()) {
        line.Error = a + " needs a value";
      } else if (name == "platform") {
        line.Platform = value;
      }
    } else {
      line.Unknown.push_back(a);
    }
  }
  return line;
}

// Written by hand beside ParseCommandLine: an option added there needs its line here.
std::string UsageText() {
  return "Usage: vqmanager [options]\n"
         "The maintenance tool of the VQ-VELKOR9 video matrix switcher: firmware download and setup.\n"
         "\n"
         "Options:\n"
         "  --port PATH   a serial port to try first in both wizards (repeatable); usb:SERIAL is the\n"
         "                USB port with that serial number, looked up at each search\n"
         "  --demo        start the simulated unit (vqsim) and try its serial port first; both\n"
         "                wizards' TCP/IP dialogs start at its address and port, printed on start\n"
         "  --firmware-url URL\n"
         "                where Auto Update fetches the firmware image (http:// or https://)\n"
         "  --trace FILE  write every byte on the link to FILE, a new file, for support\n"
         "  --version     print the version and exit\n"
         "  -h, --help    print this help and exit\n"
         "Qt's own options (-platform NAME, -style NAME, -reverse, ...) are accepted too.\n"
         "It needs a desktop (DISPLAY or WAYLAND_DISPLAY); vqctl does the same work from a terminal.\n";
}

std::optional<std::string> MissingDisplay(const CommandLine& line, const EnvLookup& env) {
  const auto set = [&env](const char* name) {
    // A variable set to nothing counts as not set.
    const char* value = env(name);
    return value != nullptr && *value != '\0';
  };
  const auto missing = [](const char* variable) {
    return std::string("no display (") + variable +
           " is not set); run it on a desktop, or use vqctl from a terminal";
  };
  std::string platforms = line.Platform;
  if (platforms.empty() && set("QT_QPA_PLATFORM")) platforms = env("QT_QPA_PLATFORM");
  // "wayland;xcb" is tried in turn; "xcb:option" names the plugin before its options.
  std::optional<std::string> first;
  std::string_view rest = platforms;
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    const std::string_view name = entry.substr(0, entry.find(':'));
    if (name.empty()) continue;
    // A platform such as offscreen leaves needs null, which ends the search without a message. One
    // usable entry is enough: "wayland;xcb" with just DISPLAY set passes at the second entry, and
    // with neither variable set the message names WAYLAND_DISPLAY, from the first.
    const char* needs = name == "xcb" ? "DISPLAY" : name.starts_with("wayland") ? "WAYLAND_DISPLAY" : nullptr;
    if (needs == nullptr || set(needs)) return std::nullopt;
    if (!first) first = missing(needs);
  }
  // first is still empty here if no entry had a name, as for ";", and the choice is then judged as
  // if no platform were given.
  if (first) return first;
  // No platform named: Qt's own choice, a desktop of either kind.
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return std::nullopt;
  return missing("DISPLAY");
}

}  // namespace vq::app
