// vqmanager: the desktop program. Qt hosts the window framework's loop; the shell runs the main menu,
// whose buttons build the two wizards handed in here.
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/demo_unit.h"
#include "app/quit_signals.h"
#include "app/wizard_actions.h"
#include "link/wire_trace.h"
#include "firmware/download_pages.h"
#include "shell/reduvov_app.h"
#include "ui/qt/qt_event_pump.h"
#include "ui/qt/qt_front.h"
#include "vq_version.h"

namespace {

// A request to end from outside ends the event loop like closing the menu, so main returns and what it
// started (the demo unit and its folder) is cleaned up.
void QuitOnSignals(QApplication& app) {
  const auto requests = vq::app::CatchQuitRequests();
  if (!requests) return;
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(*requests), QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
}

bool AnyWindowShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Every argument is checked before Qt starts: without a display Qt would abort before any of them.
  const vq::app::CommandLine line = vq::app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.Error.empty()) {
    std::fprintf(stderr, "vqmanager: %s\n", line.Error.c_str());
    return 2;
  }
  if (line.Help) {
    std::fputs(vq::app::UsageText().c_str(), stdout);
    return 0;
  }
  if (line.Version) {
    std::printf("vqmanager %s\n", VQ_VERSION);
    return 0;
  }
  if (!line.Unknown.empty()) {
    const std::string& first = line.Unknown.front();
    std::fprintf(stderr, "vqmanager: %s %s (see --help)\n",
                 first.starts_with("-") ? "unknown option" : "unexpected argument", first.c_str());
    return 2;
  }
  if (const auto missing = vq::app::MissingDisplay(line, [](const char* name) { return std::getenv(name); })) {
    std::fprintf(stderr, "vqmanager: %s\n", missing->c_str());
    return 1;
  }

  // Declared before the application object, so it outlives the windows and ends on every way out.
  vq::app::DemoUnit demo;
  std::vector<std::string> ports = line.Ports;
  if (line.Demo) {
    std::string error;
    if (!demo.Start(vq::app::FindVqsim(vq::app::OwnExecutable()), error)) {
      std::fprintf(stderr, "vqmanager: --demo: %s\n", error.c_str());
      return 1;
    }
    if (!vq::app::OfferDemoUnit(demo, ports)) {
      std::fprintf(stderr, "vqmanager: --demo: the simulated unit's TCP/IP address %s cannot be read\n",
                   demo.TcpEndpoint().c_str());
      return 1;
    }
    std::printf("vqmanager: the simulated unit is on the serial port %s and on TCP/IP %s\n",
                demo.SerialLink().c_str(), demo.TcpEndpoint().c_str());
    std::fflush(stdout);
  }

  // Declared before the windows so that it outlives every link that writes to it.
  std::unique_ptr<vq::WireTrace> trace;
  if (!line.Trace.empty()) {
    std::string why;
    trace = vq::WireTrace::Create(line.Trace, why);
    if (!trace) {
      std::fprintf(stderr, "vqmanager: cannot write the trace %s: %s\n", line.Trace.c_str(), why.c_str());
      return 2;
    }
    vq::SetWireTraceSink(trace.get());
  }

  if (!line.FirmwareUrl.empty()) vq::SetFirmwareUrl(line.FirmwareUrl);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vqmanager"));
  QApplication::setApplicationVersion(QStringLiteral(VQ_VERSION));
  // The name of the desktop entry: a Wayland desktop finds the window's icon and menu entry by it.
  QApplication::setDesktopFileName(QStringLiteral("invalid.vq_velkor9.vqmanager"));
  QuitOnSignals(app);

  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::qt::QtEventPump pump(loop);
  ui::qt::QtFront front;
  front.SetMessageBoxCaption("VQ-VELKOR9 Device Manager");

  vq::CVAReduvovApp shell(vq::app::WizardActions(ports));
  if (!shell.InitInstance([] { QApplication::quit(); })) {
    // The start-up message is on screen: the program ends when it is closed.
    if (!AnyWindowShown()) return 1;
    app.exec();
    return 1;
  }
  if (!shell.AboutItemText().empty()) {
    front.AddSystemMenuItem(shell.MainWindow(), vq::kIdmAbout, shell.AboutItemText());
  }
  return app.exec();
}
