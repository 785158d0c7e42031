// vqsim: a simulated VQ-VELKOR9 unit for the tests, the benchmarks and the demo.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <string>

#include "os_io.h"
#include "server.h"
#include "vq_version.h"

namespace {

// Null except between a successful Start and the end of Run, so a stop request finds either a
// started server or nothing to call.
std::atomic<vqsim::Server*> g_Server{nullptr};
std::atomic<bool> g_StopAsked{false};

// A stop request may come while the links are still being opened (a parent that ends right after
// starting us): it is remembered, so the links are closed and removed all the same.
void OnStopRequest() {
  // The flag is set before the pointer is read, while main stores the pointer before it reads the
  // flag. Whichever side runs first, at least one of them sees the other's write and calls Stop.
  // If either pair is swapped, a request falling between the two steps is lost. Both sides may
  // call Stop for the same request.
  g_StopAsked = true;
  if (vqsim::Server* server = g_Server.load()) server->Stop();
}

constexpr const char* kFooter = R"(
On start vqsim prints one line per link, "serial: PATH", "tcp: ADDR:PORT" and "http: ADDR:PORT" (a
port of 0 is replaced by the one the system chose), then "ready". When the unit restarts its network it
prints "tcp: ADDR:PORT" again for where it now listens.

--record FILE: after every completed transfer FILE holds the image received, every block in order
(so the last block's zero fill included); after every transfer, SaveAV and SaveRD, FILE.meta holds two
lines, "version=TEXT" and "date=TEXT". Both files are replaced whole, never written in place.

--keep-old-version: the update seems to work from the host's side, but after the restart the unit
answers (ReadAV) and (ReadRD) with what it ran before the transfer (FILE.meta says so too).

Sub-block faults count the sub-blocks of the current transfer (resends included), from 1.

--unheeded PREFIX and --refuse PREFIX match the start of a matrix command line as the unit receives
it, without its carriage return: "SPO 02SI" (routing to output 2), "SPO02DBG" (DBG of output 2),
"SPCEDIDA" (the EDID of every input), "PF" (power off). A PREFIX beginning with "(" matches a bracketed
request as sent, "(SaveUN" (the unit name) for instance: unheeded, it is acknowledged and nothing is
stored; refused, it gets no answer. Give the option once per PREFIX.)";

}  // namespace

int main(int argc, char** argv) {
  // Named here, so the usage line says "vqsim" and not the path it was started by.
  CLI::App app{"vqsim: a simulated VQ-VELKOR9 video matrix unit on a pseudo-terminal, TCP and HTTP", "vqsim"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("vqsim ") + VQ_VERSION);

  vqsim::ServerOptions options;
  std::string mode = "app";
  std::string serialLink, tcp, http;
  int restartDelayMs = 3000;
  int seed = 1;

  // IsMember rejects any other word during parsing, so the later comparison with "boot" can take
  // everything else as the application.
  app.add_option("--mode", mode, "Start in the boot loader (boot) or the application (app)")
      ->check(CLI::IsMember({"boot", "app"}))
      ->capture_default_str();
  // Null where a pseudo-terminal can be made. Otherwise the reason is added to the help text here
  // and printed as an error after parsing, so --help still works on such a system.
  const char* noSerial = vqsim::os::SerialUnavailable();
  // expected(0, 1) lets --serial stand alone. An empty serialLink therefore cannot tell "--serial
  // without a link" from "no --serial", and the option pointer is kept so its count can be asked
  // after parsing.
  auto* serial = app.add_option("--serial", serialLink,
                                std::string("Serve a pseudo-terminal as the USB/RS232 port; with =LINK also make "
                                            "the symlink LINK to it") +
                                    (noSerial ? std::string("; ") + noSerial : std::string()))
                     ->expected(0, 1);
  app.add_option("--tcp", tcp, "Listen for TCP clients on ADDR:PORT (port 0: any free port)");
  auto* httpOption = app.add_option("--http", http, "Serve --image by plain HTTP GET on ADDR:PORT");
  app.add_option("--image", options.ImagePath, "The firmware image file --http serves")
      ->check(CLI::ExistingFile);
  // needs looks the other option up by name, so --image must already have been added. Giving
  // --http alone then fails in parse.
  httpOption->needs("--image");
  app.add_option("--baud", options.Baud, "Pace every byte sent and received as a line at N baud would")
      ->check(CLI::Range(1, 10'000'000));
  app.add_option("--restart-delay", restartDelayMs,
                 "Milliseconds the unit takes to restart (JUMPBP, JumpAP) or to restart its network "
                 "(AppNET)")
      ->check(CLI::Range(0, 600'000))
      ->capture_default_str();
  app.add_option("--record", options.RecordPath, "Write the received image to FILE and its version and "
                                                 "date to FILE.meta (see below)");
  app.add_flag("--split", options.Split, "Send answers in random pieces with small pauses between");
  app.add_flag("--noise", options.Unit.Noise, "Put stray bytes before bracketed replies");
  app.add_option("--bad-ack-every", options.Unit.BadAckEvery,
                 "Acknowledge every Nth sub-block with a wrong checksum")
      ->check(CLI::PositiveNumber);
  app.add_option("--silent-after-subblocks", options.Unit.SilentAfterSubBlocks,
                 "Acknowledge N sub-blocks of a transfer, then answer nothing more")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--close-after-subblocks", options.Unit.CloseAfterSubBlocks,
                 "Acknowledge N sub-blocks, then close the TCP connection (a serial line goes silent)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--silent", options.Unit.Silent, "Never answer anything");
  // A vector option would otherwise swallow every plain argument after it. One value per use, with
  // take_all gathering the repeats, makes "--unheeded PF --unheeded PN" a list of two prefixes.
  app.add_option("--unheeded", options.Unit.Unheeded,
                 "Answer a command beginning with PREFIX as usual but keep the settings (repeatable; see below)")
      ->type_name("PREFIX")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  app.add_option("--refuse", options.Unit.Refused,
                 "Answer a command beginning with PREFIX \"Out of range\" and keep the settings (repeatable; "
                 "see below)")
      ->type_name("PREFIX")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  app.add_flag("--keep-old-version", options.Unit.KeepOldVersion,
               "Complete and acknowledge a transfer (SaveAV, SaveRD and JumpAP included), then start the "
               "old application again: it reports the version and date it had before");
  app.add_option("--seed", seed, "Seed of the random pieces and stray bytes")->capture_default_str();

  try {
    // --help and --version also leave parse by an exception. For them app.exit prints the text and
    // returns 0; the library's various error codes all become 2, the code used below for other bad
    // arguments.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  options.Serial = serial->count() > 0;
  if (options.Serial && noSerial) {
    std::fprintf(stderr, "vqsim: --serial: %s\n", noSerial);
    return 2;
  }
  options.SerialLink = serialLink;
  // Without --tcp the string is empty and options.Tcp stays unset, which later means no TCP link.
  // A text that ParseEndpoint cannot read ends the program instead of being passed over.
  if (!tcp.empty()) {
    options.Tcp = vqsim::ParseEndpoint(tcp);
    if (!options.Tcp) {
      std::fprintf(stderr, "vqsim: --tcp wants ADDR:PORT, got \"%s\"\n", tcp.c_str());
      return 2;
    }
  }
  if (!http.empty()) {
    options.Http = vqsim::ParseEndpoint(http);
    if (!options.Http) {
      std::fprintf(stderr, "vqsim: --http wants ADDR:PORT, got \"%s\"\n", http.c_str());
      return 2;
    }
  }
  // Tested only after both endpoints are parsed, so a mistyped address gets its own message and
  // not this one.
  if (!options.Serial && !options.Tcp && !options.Http) {
    std::fprintf(stderr, "vqsim: give at least one of --serial, --tcp and --http\n");
    return 2;
  }
  options.Unit.StartMode = mode == "boot" ? vqsim::Mode::BootLoader : vqsim::Mode::Application;
  options.Unit.RestartDelay = std::chrono::milliseconds(restartDelayMs);
  // A negative seed wraps modulo 2^32 and is still repeatable: -1 becomes 4294967295.
  options.Unit.Seed = static_cast<std::uint32_t>(seed);

  std::string error;
  // Comes before anything that opens a socket. From here on a failure returns 1, while wrong
  // arguments returned 2.
  if (!vqsim::os::StartNetworking(error)) {
    std::fprintf(stderr, "vqsim: %s\n", error.c_str());
    return 1;
  }
  // Installed before Start, because Start may already create things that must be removed again. A
  // request during Start finds g_Server null and only leaves its mark in g_StopAsked.
  vqsim::os::CatchStopRequests(OnStopRequest);

  // The options are moved from here, so nothing below may read them.
  vqsim::Server server(std::move(options));
  if (!server.Start(error)) {
    std::fprintf(stderr, "vqsim: %s\n", error.c_str());
    return 1;
  }
  // Published before the flag is read, the other half of the order kept in OnStopRequest. Run is
  // entered even after an early Stop.
  g_Server = &server;
  if (g_StopAsked) server.Stop();
  server.Run();
  // Cleared while server still exists, so a request arriving during its destruction finds null.
  g_Server = nullptr;
  return 0;
}
