// Soak: the links and the setup controller used over and over in one process, as a technician's
// session of a whole day uses them, with the process's open file descriptors, threads and resident
// memory told at the start and at the end of each phase.
//
//   serial  the serial channel opens a pseudo-terminal, takes a byte, sends one and closes it (a fresh
//           channel every 10 opens, as each wizard has its own);
//   tcp     the TCP client connects to vqsim, sends "(OpenIP)", reads the unit's token and closes (a fresh
//           client every 10 connects); vqsim's own descriptors are told beside ours;
//   matrix  the setup wizard on vqsim's pseudo-terminal, played by vqctl's driver: page 2, the output
//           tab, and the routing buttons pressed one after the other, each waiting for "Done!"; every
//           eighth command picks the next output's tab instead, which asks for its status record.
//
// Exit status 1 when a phase failed or its descriptors or threads grew; the memory is told, not judged.
//
// Usage: soak [--serial N] [--tcp N] [--matrix N]   (10000, 2000 and 10000 when not given; 0 skips)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "cli/info_command.h"
#include "cli/link_options.h"
#include "cli/terminal_front.h"
#include "cli/user_driver.h"
#include "link/serial_comm.h"
#include "link/tcp_client.h"
#include "res/settings_templates.h"
#include "res/setup_templates.h"
#include "settings/setup_output_sub.h"
#include "setup/setup_main.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "shell/wizard_dialog.h"
#include "support/child_process.h"
#include "support/host_window.h"
#include "support/pty_pair.h"
#include "ui/clock.h"
#include "ui/event_loop.h"
#include "ui/services.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::uint16_t kNotifyId = 8;
constexpr int kFreshEvery = 10;
constexpr const char* kTcpAddress = "127.0.0.152";
constexpr const char* kAppToken = "(MATRIXAPP)";  // how the unit in its application answers "(OpenIP)"
constexpr auto kStepLimit = 10s;  // one open, connect or command: a hang guard, never a measurement

// ---- What the process holds

struct Usage {
  int Fds = 0;
  int Threads = 0;
  long RssKb = 0;
};

// A field of /proc/PID/status ("Threads:", "VmRSS:") as a number.
long StatusField(const std::string& statusPath, const std::string& field) {
  std::ifstream in(statusPath);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

int OpenFds(const std::string& procDir) {
  std::error_code error;
  int n = 0;
  for (std::filesystem::directory_iterator it(procDir + "/fd", error), end; !error && it != end; it.increment(error)) {
    ++n;
  }
  // Our own listing holds one descriptor of its own while it reads.
  return procDir == "/proc/self" ? n - 1 : n;
}

Usage Measure() {
  return {OpenFds("/proc/self"), static_cast<int>(StatusField("/proc/self/status", "Threads:")),
          StatusField("/proc/self/status", "VmRSS:")};
}

// The newest child process of this one (vqsim), read from the kernel's list.
std::optional<pid_t> NewestChild() {
  std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::optional<pid_t> last;
  for (long pid; in >> pid;) last = static_cast<pid_t>(pid);
  return last;
}

// One phase: its usage at the start and the end, its time, and whether every step succeeded.
class Phase {
 public:
  explicit Phase(std::string name) : Name_(std::move(name)) {}

  void Start(const std::string& what) {
    What_ = what;
    Before_ = Measure();
    Began_ = Clock::now();
  }
  // The steps done; failed says why the phase stopped early (empty: it ran through).
  bool Finish(int done, const std::string& failed, const std::optional<pid_t>& peer = {}) {
    const Seconds took = Clock::now() - Began_;
    const Usage after = Measure();
    std::printf("%-7s %d %s in %.1f s (%.2f ms each)\n", Name_.c_str(), done, What_.c_str(), took.count(),
                done > 0 ? took.count() * 1000 / done : 0.0);
    Print("start", Before_);
    Print("end", after);
    if (peer) std::printf("        vqsim: %d fds at the start, %d at the end\n", PeerBefore_, OpenFds(PeerDir(*peer)));
    bool ok = failed.empty();
    if (!ok) std::printf("        FAILED after %d: %s\n", done, failed.c_str());
    if (after.Fds > Before_.Fds) {
      std::printf("        LEAK: %d more file descriptors\n", after.Fds - Before_.Fds);
      ok = false;
    }
    if (after.Threads > Before_.Threads) {
      std::printf("        LEAK: %d more threads\n", after.Threads - Before_.Threads);
      ok = false;
    }
    std::fflush(stdout);
    return ok;
  }
  void WatchPeer(pid_t peer) { PeerBefore_ = OpenFds(PeerDir(peer)); }

 private:
  static std::string PeerDir(pid_t pid) { return "/proc/" + std::to_string(pid); }
  void Print(const char* when, const Usage& u) const {
    std::printf("        %-5s %4d fds %3d threads %8ld kB RSS\n", when, u.Fds, u.Threads, u.RssKb);
  }

  std::string Name_;
  std::string What_;
  Usage Before_;
  Clock::time_point Began_;
  int PeerBefore_ = 0;
};

std::unique_ptr<e2e::Vqsim> StartVqsim(std::vector<std::string> link) {
  link.insert(link.begin(), {"--mode", "app"});
  auto sim = std::make_unique<e2e::Vqsim>(VQSIM_PATH, link);
  if (!sim->Ready()) {
    std::fprintf(stderr, "soak: vqsim did not start: %s\n", sim->Process().Err.c_str());
    return nullptr;
  }
  return sim;
}

// ---- serial: open, a byte each way, close

bool SoakSerial(int count) {
  Phase phase("serial");
  vq::test::PtyPair pty;
  if (!pty.Ok()) {
    std::fprintf(stderr, "soak: no pseudo-terminal\n");
    return false;
  }
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::RecordingMessageBoxService boxes;
  vq::test::HostWindow host;
  vq::test::NotifyTo notify(vq::g_hSerialNotifyWnd, host);
  std::unique_ptr<vq::CSerialComm> comm;
  std::string received;
  host.Handler = [&](const ui::Message& m) {
    if (m.Id != vq::WM_SERIAL_RX || !comm) return;
    std::uint8_t b = 0;
    while (comm->GetByte(b)) received.push_back(static_cast<char>(b));
  };

  phase.Start("opens and closes of a pseudo-terminal");
  std::string failed;
  int done = 0;
  for (; done < count && failed.empty(); done += failed.empty() ? 1 : 0) {
    if (done % kFreshEvery == 0) comm = std::make_unique<vq::CSerialComm>();
    received.clear();
    host.Messages.clear();
    if (!comm->Open(pty.SlavePath, 115200, kNotifyId)) {
      failed = "open " + pty.SlavePath + " failed";
      break;
    }
    const std::uint8_t in = static_cast<std::uint8_t>('A' + done % 26);
    if (!pty.Send({in}) || !vq::test::RunUntil(loop, [&] { return !received.empty(); }, kStepLimit)) {
      failed = "the reader delivered nothing";
    } else if (received != std::string(1, static_cast<char>(in))) {
      failed = "the reader delivered '" + received + "'";
    } else if (comm->Write("x") != 1 || pty.Receive(1, kStepLimit) != std::vector<std::uint8_t>{'x'}) {
      failed = "the byte written did not arrive";
    }
    comm->Close();
    loop.RunPending();
  }
  comm.reset();
  loop.RunPending();
  return phase.Finish(done, failed) && boxes.Texts.empty();
}

// ---- tcp: connect, a request and its answer, close

bool SoakTcp(int count) {
  Phase phase("tcp");
  const auto sim = StartVqsim({"--tcp", std::string(kTcpAddress) + ":0"});
  if (!sim) return false;
  const int port = std::atoi(sim->Tcp.substr(sim->Tcp.rfind(':') + 1).c_str());
  const auto peer = NewestChild();
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::RecordingMessageBoxService boxes;
  vq::test::HostWindow host;
  vq::test::NotifyTo notify(vq::g_hTcpNotifyWnd, host);
  std::string received;
  host.Handler = [&](const ui::Message& m) {
    if (m.Id == vq::WM_TCP_RX) received.append(m.Bytes().begin(), m.Bytes().end());
  };
  const auto seen = [&](std::uint32_t id) {
    for (const auto& m : host.Messages) {
      if (m.Id == id) return &m;
    }
    return static_cast<const ui::Message*>(nullptr);
  };

  if (peer) phase.WatchPeer(*peer);
  phase.Start("connects to vqsim");
  std::unique_ptr<vq::CTcpClient> client;
  std::string failed;
  int done = 0;
  for (; done < count && failed.empty(); done += failed.empty() ? 1 : 0) {
    if (done % kFreshEvery == 0) client = std::make_unique<vq::CTcpClient>();
    received.clear();
    host.Messages.clear();
    if (!client->Connect(kTcpAddress, port)) {
      failed = "no connect attempt";
      break;
    }
    const ui::Message* connected = nullptr;
    vq::test::RunUntil(loop, [&] { return (connected = seen(vq::WM_TCP_CONNECT_DONE)) != nullptr; }, kStepLimit);
    if (!connected || connected->WParam != 0) {
      failed = connected ? "the connect failed" : "no connect result";
    } else {
      client->SetSocketOpen();
      client->StartReceive();
      if (client->Send("(OpenIP)") != 8 ||
          !vq::test::RunUntil(loop, [&] { return received.find(kAppToken) != std::string::npos; }, kStepLimit)) {
        failed = "no answer to (OpenIP): '" + received + "'";
      }
    }
    client->Close();
    loop.RunPending();
  }
  client.reset();
  loop.RunPending();
  // vqsim lets a connection go once it has read its end: give it a moment before counting.
  std::this_thread::sleep_for(200ms);
  return phase.Finish(done, failed, peer) && boxes.Texts.empty();
}

// ---- matrix: routing commands through the setup wizard's controller

constexpr int kWizard = vq::res::kIddSetupMain;
constexpr int kPage2 = vq::res::kIddSetupSub2;
constexpr int kOutputHost = vq::res::kIddSetupOutputMain;
constexpr int kOutputSub = vq::res::kIddSetupOutputSub;
constexpr int kOutputTab = 2;

class MatrixUser {
 public:
  explicit MatrixUser(vq::UserDriver& driver) : Driver_(driver) {}

  std::string Text(int templateId, int controlId) const {
    ui::Dialog* d = Driver_.FindDialog(templateId);
    ui::Control* c = d ? d->FindItem(controlId) : nullptr;
    return c ? c->Text() : std::string();
  }
  // Answers the output page has taken so far (its log keeps only the newest text: counting in it
  // would stop once it is full).
  int Records() const {
    auto* page = dynamic_cast<vq::CSetupOutputSub*>(Driver_.FindDialog(kOutputSub));
    return page ? page->AnswersTaken() : 0;
  }

  vq::DriveResult OpenOutputs() {
    if (auto r = Driver_.Press(kWizard, vq::kWizardNextId); !r) return r;
    if (auto r = Driver_.WaitForDialog(kPage2, kStepLimit); !r) return r;
    const int before = Records();
    if (auto r = Driver_.Choose(kPage2, vq::res::kIdcSettingsTab, kOutputTab); !r) return r;
    return WaitForRecords(before + 1);
  }
  // The output's tab; its status record comes.
  vq::DriveResult PickOutput(int index) {
    const int before = Records();
    if (auto r = Driver_.Choose(kOutputHost, vq::res::kIdcSettingsTab, index); !r) return r;
    return WaitForRecords(before + 1);
  }
  // A routing button; the page's result once its timer stopped.
  vq::DriveResult Route(int input) {
    if (auto r = Driver_.Press(kOutputSub, vq::res::kIdcOutputInput1 + input); !r) return r;
    const auto running = [&] {
      ui::Dialog* d = Driver_.FindDialog(kOutputSub);
      return d && d->Loop().TimerPeriod(d->Id(), vq::CSetupOutputSub::TIMER_COMMAND).has_value();
    };
    if (auto r = Driver_.WaitUntil([&] { return !running(); }, kStepLimit, "the page's result"); !r) return r;
    const std::string result = Text(kOutputSub, vq::res::kIdcSettingsResult);
    if (result != "Done!") return vq::DriveResult::Failed("the page says '" + result + "'");
    return vq::DriveResult::Done();
  }

 private:
  vq::DriveResult WaitForRecords(int count) {
    return Driver_.WaitUntil([&] { return Records() >= count; }, kStepLimit, "the output's status record");
  }

  vq::UserDriver& Driver_;
};

bool SoakMatrix(int count) {
  Phase phase("matrix");
  const auto sim = StartVqsim({"--serial"});
  if (!sim) return false;
  std::ostringstream out, err;
  vq::TerminalSession session(out, err, false);
  vq::LinkOptions link;
  link.Ports = {sim->Serial};
  vq::SetupUser setup(session.Driver(), link);
  MatrixUser user(session.Driver());
  if (auto r = setup.Find(vq::CSetupMain::Make(link.Ports)); !r) {
    std::fprintf(stderr, "soak: the setup wizard did not find vqsim: %s\n", r.Error().c_str());
    return false;
  }
  if (auto r = user.OpenOutputs(); !r) {
    std::fprintf(stderr, "soak: %s\n", r.Error().c_str());
    return false;
  }

  phase.Start("matrix commands through the setup controller");
  std::string failed;
  int done = 0;
  for (int output = 0; done < count && failed.empty(); done += failed.empty() ? 1 : 0) {
    // Seven routes on an output, then the next output's tab and its status request.
    const bool nextTab = done % 8 == 7;
    if (nextTab) output = (output + 1) % 8;
    const vq::DriveResult r = nextTab ? user.PickOutput(output) : user.Route((done + done / 8) % 8);
    if (!r) failed = r.Error();
    // The memory on the way, so a slope shows as one.
    if ((done + 1) % 1000 == 0) {
      std::printf("        after %5d %8ld kB RSS, the output page's hidden log %zu bytes\n", done + 1, Measure().RssKb,
                  user.Text(kOutputSub, vq::res::kIdcOutputLog).size());
      std::fflush(stdout);
    }
  }
  const bool ok = phase.Finish(done, failed);
  std::printf("        the output page's hidden log holds %zu bytes\n", user.Text(kOutputSub, vq::res::kIdcOutputLog).size());
  setup.Close();
  if (!err.str().empty()) std::fprintf(stderr, "%s", err.str().c_str());
  return ok && session.Front().Messages().empty();
}

bool Flag(const char* arg, const char* name, int& value, const char* next) {
  if (std::strcmp(arg, name) != 0 || !next) return false;
  value = std::atoi(next);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int serial = 10000, tcp = 2000, matrix = 10000;
  for (int i = 1; i < argc; i += 2) {
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!Flag(argv[i], "--serial", serial, next) && !Flag(argv[i], "--tcp", tcp, next) &&
        !Flag(argv[i], "--matrix", matrix, next)) {
      std::fprintf(stderr, "usage: soak [--serial N] [--tcp N] [--matrix N]\n");
      return 2;
    }
  }
  const Usage first = Measure();
  std::printf("soak    at the start: %d fds, %d threads, %ld kB RSS\n", first.Fds, first.Threads, first.RssKb);
  std::fflush(stdout);
  bool ok = true;
  if (serial > 0) ok = SoakSerial(serial) && ok;
  if (tcp > 0) ok = SoakTcp(tcp) && ok;
  if (matrix > 0) ok = SoakMatrix(matrix) && ok;
  const Usage last = Measure();
  std::printf("soak    at the end: %d fds, %d threads, %ld kB RSS\n", last.Fds, last.Threads, last.RssKb);
  std::printf("%s\n", ok ? "soak: flat" : "soak: FAILED");
  return ok ? 0 : 1;
}
