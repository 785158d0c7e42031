// output_flood: a unit left streaming at the Output Control page. The real output page is shown on
// the Qt front (offscreen platform unless QT_QPA_PLATFORM says otherwise) inside a host that plays the
// setup controller's carriage: it opens a pseudo-terminal with the real serial channel and hands the
// page what came every 50 ms (and whenever 9999 bytes are collected), as WM_SETUP_OUTPUT_REPLY, as the
// controller does once the page has sent a command. A child process plays the unit on the terminal's
// other side and writes status records and debug chatter at the given rate, without end.
//
// Printed: this process's resident memory at the start, every minute and at the end, its CPU time
// over the run (the unit is another process and not counted) and the intake, the bytes the program
// read off the line per second. A program that keeps up takes in what the unit sends; one that
// falls behind takes in less (the unit's writes wait for the terminal's buffer).
//
// Usage: output_flood [--seconds N] [--rate KB_PER_S] [--report S]   (240, 500 and 60 when not given)
// Not a test: run it by hand.
#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "link/serial_comm.h"
#include "res/settings_templates.h"
#include "settings/setup_output_sub.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "support/pty_pair.h"
#include "ui/clock.h"
#include "ui/event_loop.h"
#include "ui/qt/qt_event_pump.h"
#include "ui/qt/qt_front.h"
#include "ui/window.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::uint16_t kNotifyId = 8;
constexpr std::size_t kRawReplyMax = 9999;  // the setup controller's hand-over size
constexpr int kHandOverMs = 50;             // and its period

long RssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The unit: records of every output and its debug lines, rate bytes a second in 20 ms slices, until
// it is killed or the line goes.
[[noreturn]] void StreamAsTheUnit(int master, long ratePerSecond) {
  std::string text;
  for (int i = 0; text.size() < 64 * 1024; ++i) {
    char line[128];
    const int output = i % 8 + 1;
    std::snprintf(line, sizeof line, "?0%02dI%02dSLG-TV   M2P1H1L1C1D0V0?\r\n?C%02dI%02dSNONE    M2P0H0L0C2D1V1?\r\n"
                  "dbg: out%02d hpd poll %04x edid ok\r\n", output, i % 8 + 1, output, i % 8 + 1, output, i & 0xFFFF);
    text += line;
  }
  const long slice = ratePerSecond / 50;
  std::size_t at = 0;
  auto next = Clock::now();
  for (;;) {
    for (long left = slice; left > 0;) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(left), text.size() - at);
      const ssize_t written = ::write(master, text.data() + at, n);
      if (written <= 0) _exit(0);
      left -= written;
      at = (at + static_cast<std::size_t>(written)) % text.size();
    }
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

// The setup controller as the output page meets it, reduced to the carriage of a page's raw reply.
const ui::DialogTemplate kHostTemplate{
    .Id = 141, .Caption = "output flood", .Width = 300, .Height = 274,
    .Style = ui::ds::Caption | ui::ds::SysMenu,
    .Controls = {{ui::ControlKind::Tab, 1034, "", {7, 7, 286, 220}}}};

class Carriage : public ui::Dialog {
 public:
  static constexpr int TIMER_RAW_REPLY = 5;

  Carriage() : Dialog(kHostTemplate) {}
  ~Carriage() override { Destroy(); }

  vq::CSerialComm Comm;
  ui::WindowId Page = 0;
  long long Taken = 0;  // bytes read off the line

  void Start() { SetTimer(TIMER_RAW_REPLY, kHandOverMs); }

 protected:
  void OnMessage(const ui::Message& m) override {
    if (m.Id == vq::WM_SERIAL_RX) {
      for (std::uint8_t b = 0; Comm.GetByte(b);) {
        ++Taken;
        if (Raw_.size() >= kRawReplyMax) HandOver();
        Raw_.push_back(static_cast<char>(b));
      }
    }
    Dialog::OnMessage(m);
  }
  void OnTimer(int timerId) override {
    if (timerId == TIMER_RAW_REPLY) HandOver();
  }

 private:
  void HandOver() {
    if (Raw_.empty() || Page == 0) return;
    std::string bytes;
    bytes.swap(Raw_);
    const std::size_t count = bytes.size();
    ui::PostTo(Page, vq::WM_SETUP_OUTPUT_REPLY, count, 0, std::move(bytes));
  }

  std::string Raw_;
};

bool Flag(const char* arg, const char* name, long& value, const char* next) {
  if (std::strcmp(arg, name) != 0 || !next) return false;
  value = std::atol(next);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 240, rate = 500, report = 60;
  for (int i = 1; i < argc; i += 2) {
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!Flag(argv[i], "--seconds", seconds, next) && !Flag(argv[i], "--rate", rate, next) &&
        !Flag(argv[i], "--report", report, next)) {
      std::fprintf(stderr, "usage: output_flood [--seconds N] [--rate KB_PER_S] [--report S]\n");
      return 2;
    }
  }
  vq::test::PtyPair pty;
  if (!pty.Ok()) {
    std::fprintf(stderr, "output_flood: no pseudo-terminal\n");
    return 1;
  }
  // The unit is forked before any thread of ours exists.
  const pid_t unit = fork();
  if (unit < 0) return 1;
  if (unit == 0) StreamAsTheUnit(pty.Master, rate * 1000);
  pty.CloseMaster();

  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int qtArgc = 1;
  static char name[] = "output_flood";
  static char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::qt::QtEventPump pump(loop);
  ui::qt::QtFront front;

  Carriage host;
  host.CreateTopLevel(nullptr);
  vq::g_hSetupWnd = host.Id();
  vq::g_hSerialNotifyWnd = host.Id();
  vq::CSetupOutputSub page;
  page.CreateChild(host);
  page.Show(true);
  host.Show(true);
  host.Page = page.Id();
  if (!host.Comm.Open(pty.SlavePath, 115200, kNotifyId)) {
    std::fprintf(stderr, "output_flood: cannot open %s\n", pty.SlavePath.c_str());
    kill(unit, SIGKILL);
    return 1;
  }
  // A routing button pressed: the controller would now carry every byte to this page.
  page.Command(vq::res::kIdcOutputInput1 + 2, ui::Notify::Clicked);
  host.Start();

  const auto began = Clock::now();
  const double cpuBegan = CpuSeconds();
  long long takenBefore = 0;
  auto lastReport = began;
  std::printf("output_flood: the unit streams %ld KB/s for %ld s at the output page on the Qt front (%s)\n", rate,
              seconds, qgetenv("QT_QPA_PLATFORM").constData());
  std::printf("%8s %10s %12s %8s %10s %10s\n", "time s", "RSS kB", "intake KB/s", "CPU %", "log bytes", "records");
  const auto line = [&](double at, double intake, double cpu) {
    std::printf("%8.0f %10ld %12.1f %8.1f %10zu %10d\n", at, RssKb(), intake, cpu,
                page.Item(vq::res::kIdcOutputLog).Text().size(), page.RecordsTaken());
    std::fflush(stdout);
  };
  line(0, 0, 0);
  double cpuBefore = cpuBegan;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    const double sinceReport = Seconds(now - lastReport).count();
    const double total = Seconds(now - began).count();
    if (sinceReport + 0.05 < static_cast<double>(report) && total + 0.05 < static_cast<double>(seconds)) return;
    const double cpu = CpuSeconds();
    line(total, static_cast<double>(host.Taken - takenBefore) / 1000 / sinceReport,
         100 * (cpu - cpuBefore) / sinceReport);
    takenBefore = host.Taken;
    cpuBefore = cpu;
    lastReport = now;
    if (total + 0.05 >= static_cast<double>(seconds)) QApplication::quit();
  });
  ticker.start(100);
  app.exec();

  const double took = Seconds(Clock::now() - began).count();
  const double cpu = CpuSeconds() - cpuBegan;
  std::printf("output_flood: %.0f s, %lld bytes taken in, %.1f KB/s, CPU %.1f %%, page result '%s'\n", took,
              host.Taken, static_cast<double>(host.Taken) / 1000 / took, 100 * cpu / took,
              page.Item(vq::res::kIdcSettingsResult).Text().c_str());
  host.Comm.Close();
  kill(unit, SIGKILL);
  waitpid(unit, nullptr, 0);
  vq::g_hSerialNotifyWnd = 0;
  vq::g_hSetupWnd = 0;
  return 0;
}
