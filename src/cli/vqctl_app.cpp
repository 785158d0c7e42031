#include "cli/vqctl_app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <memory>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/config_command.h"
#include "cli/console.h"
#include "cli/flash_command.h"
#include "cli/info_command.h"
#include "cli/name_command.h"
#include "cli/parallel_flash.h"
#include "cli/ports_command.h"
#include "cli/settings_command.h"
#include "cli/exit_codes.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "link/wire_trace.h"
#include "vq_version.h"

namespace vq {

namespace {

// What every verb may be given, before or after its name.
struct SharedOptions {
  std::vector<std::string> Ports;
  bool Json = false;
  std::string Trace;
};

void AddSharedOptions(CLI::App& app, SharedOptions& options) {
  // One path per --port, so that a path is never taken for the verb or the other way round.
  app.add_option("--port", options.Ports,
                 "A serial port to try first: its device path, or usb:SERIAL for the USB port with that serial "
                 "number wherever it is (see vqctl ports); may be repeated")
      ->type_name("PATH|usb:SERIAL")
      ->allow_extra_args(false);
  app.add_flag("--json", options.Json, "Print the result as JSON");
  app.add_option("--trace", options.Trace, "Write every byte on the link to a new FILE, for support")
      ->type_name("FILE");
}

// A verb: its subcommand, its own copy of the shared options, and what it does once parsed.
struct Verb {
  CLI::App* Command = nullptr;
  SharedOptions Shared;
  std::function<int(const SharedOptions&)> Run;
};

// Passes everything on to the stream it was made with and keeps the last whole line, so that a usage
// line, whichever check wrote it, can be told again as a JSON event.
class LastLineKept : public std::streambuf {
 public:
  explicit LastLineKept(std::ostream& to) : To_(to) {}
  const std::string& LastLine() const { return Last_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) {
      if (text[i] != '\n') {
        Current_ += text[i];
      } else {
        Last_ = std::exchange(Current_, {});
      }
    }
    To_.write(text, n);
    return n;
  }
  int sync() override {
    To_.flush();
    return 0;
  }

 private:
  std::ostream& To_;
  std::string Current_, Last_;
};

// Parses the command line and runs the verb; json: whether --json was given, as far as is known.
int RunVerb(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool& json) {
  CLI::App app("Maintenance of VQ-VELKOR9 video matrix switchers from a terminal.", "vqctl");
  app.set_version_flag("--version", std::string("vqctl ") + VQ_VERSION);
  app.require_subcommand(0, 1);  // none is told below, in our own words
  SharedOptions before;
  AddSharedOptions(app, before);

  std::vector<std::unique_ptr<Verb>> verbs;
  const auto addVerb = [&](const std::string& name, const std::string& help,
                           std::function<int(const SharedOptions&)> run) -> CLI::App& {
    auto verb = std::make_unique<Verb>();
    verb->Command = app.add_subcommand(name, help);
    verb->Command->allow_extras();  // named in the error below
    AddSharedOptions(*verb->Command, verb->Shared);
    verb->Run = std::move(run);
    verbs.push_back(std::move(verb));
    return *verbs.back()->Command;
  };

  addVerb("ports", "List the serial ports in the order they are tried, and whether each can be opened",
          [&](const SharedOptions& shared) { return RunPortsCommand(shared.Ports, shared.Json, out, err); });

  FlashOptions flash;
  ParallelOptions parallel;
  CLI::App& flashCommand = addVerb(
      "flash", "Write a firmware image into the unit, found on a serial port or over TCP/IP",
      [&](const SharedOptions& shared) {
        flash.Link.Ports = shared.Ports;
        // The bar is redrawn in place, so only on a terminal; elsewhere the progress page's lines.
        flash.Style = shared.Json                          ? ProgressStyle::Json
                      : &out == &std::cout && StdoutIsTerminal() ? ProgressStyle::Bar
                                                                     : ProgressStyle::Lines;
        return RunFlashVerb(flash, parallel, shared.Trace, out, err);
      });
  AddFlashOptions(flashCommand, flash);
  AddParallelOptions(flashCommand, parallel);

  LinkOptions info;
  addVerb("info", "Show the unit's identity: device and unit name, boot loader, firmware and FPGA versions, date",
          [&](const SharedOptions& shared) {
            info.Ports = shared.Ports;
            return RunInfoCommand(info, shared.Json, out, err);
          });
  AddLinkOptions(*verbs.back()->Command, info);
  NameOptions name;
  addVerb("name", "Store a new unit name (ASCII, at most 16 bytes) in the unit", [&](const SharedOptions& shared) {
    name.Link.Ports = shared.Ports;
    return RunNameCommand(name, shared.Json, out, err);
  });
  AddNameOptions(*verbs.back()->Command, name);
  std::vector<std::unique_ptr<SettingsOptions>> settings;
  for (SettingsVerb kind : {SettingsVerb::Route, SettingsVerb::Output, SettingsVerb::Edid, SettingsVerb::System,
                            SettingsVerb::Factory, SettingsVerb::Status, SettingsVerb::Send, SettingsVerb::Net}) {
    auto& options = *settings.emplace_back(std::make_unique<SettingsOptions>());
    options.Verb = kind;
    addVerb(SettingsVerbName(kind), SettingsVerbHelp(kind), [&](const SharedOptions& shared) {
      options.Link.Ports = shared.Ports;
      return RunSettingsCommand(options, shared.Json, out, err);
    });
    AddSettingsOptions(*verbs.back()->Command, options);
  }

  ConfigOptions config;
  addVerb("config",
          "Save the unit's settings to a file (config save FILE), restore them (config restore FILE), or bring the "
          "unit to the settings a file gives (config apply FILE [--check])",
          [&](const SharedOptions& shared) {
            config.Link.Ports = shared.Ports;
            return RunConfigCommand(config, shared.Json, out, err);
          });
  AddConfigOptions(*verbs.back()->Command, config);

  // Words that are no verb stay with the app, so they can be named in the error.
  app.allow_extras();

  const auto usage = [&](const std::string& what, const std::string& helpOf) {
    err << "vqctl: " << EscapeControls(what) << " (see " << helpOf << " --help)\n";
    return kExitUsage;
  };
  const auto verbParsed = [&]() -> Verb* {
    for (auto& verb : verbs) {
      if (verb->Command->parsed()) return verb.get();
    }
    return nullptr;
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e, out, err);  // --help, --version
      return kExitOk;
    }
    const Verb* verb = verbParsed();
    // The parse stopped at the mistake: --json may come after it.
    json = std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::string_view(arg) == "--json"; });
    return usage(e.what(), verb ? "vqctl " + verb->Command->get_name() : "vqctl");
  }

  Verb* verb = verbParsed();
  json = before.Json || (verb && verb->Shared.Json);
  // Words left over before the verb are the app's, after it the verb's: each is sent to its own help.
  auto extras = app.remaining();
  const bool verbsOwn = verb && extras.empty();
  if (verbsOwn) extras = verb->Command->remaining();
  if (!extras.empty()) {
    const std::string& word = extras.front();
    const std::string helpOf = verbsOwn ? "vqctl " + verb->Command->get_name() : "vqctl";
    if (!word.empty() && word[0] == '-') return usage("unknown option '" + word + "'", helpOf);
    if (!verb) return usage("unknown command '" + word + "'", helpOf);
    return usage("unexpected argument '" + word + "'", helpOf);
  }
  if (!verb) return usage("no command given", "vqctl");
  for (const SharedOptions* given : {&before, &verb->Shared}) {
    if (std::find(given->Ports.begin(), given->Ports.end(), "") != given->Ports.end()) {
      return usage("--port needs the path of a serial port",
                   given == &before ? "vqctl" : "vqctl " + verb->Command->get_name());
    }
  }

  SharedOptions shared = before;
  shared.Ports.insert(shared.Ports.end(), verb->Shared.Ports.begin(), verb->Shared.Ports.end());
  shared.Json = before.Json || verb->Shared.Json;
  shared.Trace = verb->Shared.Trace.empty() ? before.Trace : verb->Shared.Trace;
  const std::string& tracePath = shared.Trace;
  std::unique_ptr<WireTrace> trace;
  // Lanes of a parallel flash each write a trace of their own.
  if (!tracePath.empty() && !(flashCommand.parsed() && parallel.Enabled)) {
    std::string why;
    trace = WireTrace::Create(tracePath, why);
    if (!trace) {
      err << "vqctl: cannot write the trace " << EscapeControls(tracePath) << ": " << why << "\n";
      return kExitUsage;
    }
    SetWireTraceSink(trace.get());
  }
  const int result = verb->Run(shared);
  SetWireTraceSink(nullptr);
  return result;
}

}  // namespace

int RunVqctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  LastLineKept kept(err);
  std::ostream errKept(&kept);
  bool json = false;
  const int code = RunVerb(argc, argv, out, errKept, json);
  // With --json a script that reads stdout alone learns why nothing ran, too.
  if (code == kExitUsage && json) {
    constexpr std::string_view kPrefix = "vqctl: ";
    std::string text = kept.LastLine();
    if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
    PrintJsonLine(out, {{"event", "error"}, {"usage", true}, {"text", text}});
  }
  return code;
}

}  // namespace vq
