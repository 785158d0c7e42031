// The wizards' link helper in virtual time, on the serial and socket doubles with the simulated unit
// behind them: a host window plays the wizard and hands every notification to the helper.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "link/port_diagnosis.h"
#include "link/port_identity.h"
#include "link/wire_trace.h"
#include "link/wizard_link.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "support/port_listing.h"
#include "ui/misuse.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPort = "/dev/ttyUSB0";
constexpr const char* kUnitAddress = "192.168.1.100";  // where the simulated unit listens
// The unit's address with port 23, the port ConnectTcp uses. Env.Endpoint finds the socket double
// by this text.
constexpr const char* kUnitEndpoint = "192.168.1.100:23";

// Base fixture for the link tests. Tests act on Link directly, then call Env.RunUntilIdle, which
// lets the doubles work and brings the notifications to Wizard.Handler; what was received is then
// found in Arrived.
class WizardLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Attaching makes the wizard's window the receiver of the link's notifications. It also
    // happens on the test's own thread, which the off-thread tests at the end rely on.
    Link.Attach(Wizard.Id());
    // As a controller does: the connect's result, the end of the connection, and the bytes.
    Wizard.Handler = [this](const ui::Message& m) {
      // WParam 0 is taken as a successful connect. The attempt in LParam is compared too, so a
      // late result of an attempt that has been replaced does not start the link.
      if (m.Id == vq::WM_TCP_CONNECT_DONE && m.WParam == 0 && Link.Tcp().IsCurrentAttempt(m.LParam)) {
        Link.StartTcp();
      } else if (m.Id == vq::WM_TCP_CLOSED) {
        Link.TcpClosed();
      } else if (Link.TakeReceived(m, Bytes)) {
        // TakeReceived replaces the contents of Bytes with each notification, so a piece has to be
        // appended here before the next message is handled.
        Arrived.append(Bytes.begin(), Bytes.end());
        ++Notifications;
      }
    };
  }
  // Connect just begins an attempt; running until idle delivers its result to the handler, which
  // calls StartTcp. A failed ASSERT leaves this helper but not the test, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void ConnectTcp(const std::string& address) {
    ASSERT_TRUE(Link.Tcp().Connect(address, 23));
    Env.RunUntilIdle();
    ASSERT_TRUE(Link.TcpOpen());
  }

  // Declared before Link because Link's device factory calls back into Env. Members are destroyed
  // in reverse order, so Link goes first and the environment is still there while it closes.
  vq::test::LinkEnvironment Env;
  vq::test::HostWindow Wizard;
  vq::WizardLink Link{[this] { return Env.MakeSerialDevice(); }, Env.Sockets()};
  std::vector<std::uint8_t> Bytes;
  std::string Arrived;
  // Counts the receive notifications, not bytes, so a test can tell one large delivery from
  // several small ones.
  int Notifications = 0;
};

TEST_F(WizardLinkTest, SerialRequestGoesOutWholeAndTheUnitsReplyComesBack) {
  Env.AddSerialUnit(kPort, {.StartMode = vqsim::Mode::BootLoader});
  ASSERT_TRUE(Link.OpenSerial(kPort, 115200));
  EXPECT_TRUE(Link.SerialOpen());
  EXPECT_FALSE(Link.TcpOpen());
  EXPECT_EQ(Env.Port(kPort).Baud(), 115200);
  EXPECT_EQ(Link.Serial().NotifyId(), 8);

  // Send returns the number of bytes accepted: the eight characters of the request, brackets
  // included. With nothing open it returns 0, as checked after Close.
  EXPECT_EQ(Link.Send("(OpenUB)"), 8u);
  EXPECT_EQ(Env.Port(kPort).Written(), "(OpenUB)");
  Env.RunUntilIdle();
  EXPECT_EQ(Arrived, "(BOOTLOAD)");

  Link.Close();
  EXPECT_FALSE(Link.SerialOpen());
  EXPECT_FALSE(Env.Port(kPort).IsOpen());
  EXPECT_EQ(Link.Send("(OpenUB)"), 0u);  // nothing open: nothing goes
  EXPECT_EQ(Env.Port(kPort).Written(), "(OpenUB)");
}

TEST_F(WizardLinkTest, EveryByteOfALongReplyIsHandedOverInOrder) {
  std::string flood(3000, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, and i / 251 shifts each
  // later run. Byte 0 is 0 while byte 256 is 1792 + 1, which is 1 modulo 256, so a lost, doubled
  // or swapped block shows up in the comparison.
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>(i * 7 + i / 251);
  vq::test::VirtualSerialPort& port = Env.Port(kPort);  // nothing behind it but the test
  ASSERT_TRUE(Link.OpenSerial(kPort, 57600));
  port.Send(flood);  // more than the ring holds: the rest waits for the drain
  Env.RunUntilIdle();
  EXPECT_EQ(Arrived, flood);
  // Several notifications prove that the reply really came in pieces; a single delivery would
  // leave the order of the pieces untested.
  EXPECT_GE(Notifications, 3);
}

TEST_F(WizardLinkTest, TcpRequestGoesOutOverTheConnectionAndTheReplyComesBack) {
  Env.AddTcpUnit();
  ASSERT_NO_FATAL_FAILURE(ConnectTcp(kUnitAddress));
  EXPECT_FALSE(Link.SerialOpen());
  // Receiving was started by the handler's StartTcp call when the connect result came in, not by
  // the test itself.
  EXPECT_TRUE(Link.Tcp().ReceiveActive());

  EXPECT_EQ(Link.Send("(OpenIP)"), 8u);
  Env.RunUntilIdle();
  EXPECT_EQ(Env.Endpoint(kUnitEndpoint).Last()->Written(), "(OpenIP)");
  EXPECT_EQ(Arrived, "(MATRIXAPP)");

  Link.Close();
  EXPECT_FALSE(Link.TcpOpen());
  EXPECT_FALSE(Env.Endpoint(kUnitEndpoint).Last()->IsOpen());
  Env.RunUntilIdle();
  // Closing from this side is also reported to the window, and just once. The handler answers with
  // TcpClosed on a link that is already closed, which must do no harm.
  EXPECT_EQ(Wizard.CountOf(vq::WM_TCP_CLOSED), 1);
  EXPECT_EQ(Env.SocketsOpen(), 0);
}

// The trace names a TCP link by the unit's dotted address and port, both ways.
TEST_F(WizardLinkTest, TraceNamesATcpLinkByItsAddressAndPort) {
  // The process id keeps test processes that run at the same time from using the same file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vq_link_trace_" + std::to_string(::getpid()) + ".log");
  // Create refuses a file that exists, so one left by an earlier run with the same process id has
  // to go first.
  std::filesystem::remove(path);
  std::string error;
  auto trace = vq::WireTrace::Create(path.string(), error);
  ASSERT_TRUE(trace) << error;
  vq::SetWireTraceSink(trace.get());
  Env.AddTcpUnit();
  ASSERT_NO_FATAL_FAILURE(ConnectTcp(kUnitAddress));
  Link.Send("(OpenIP)");
  Env.RunUntilIdle();
  // The sink is a plain pointer to the trace. It has to be cleared before the trace is destroyed,
  // or later traffic would be recorded through a dangling pointer.
  vq::SetWireTraceSink(nullptr);
  trace.reset();
  const std::string text = [&] {
    std::ifstream in(path);  // closed before the file is removed: Windows removes no open file
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  std::filesystem::remove(path);
  EXPECT_NE(text.find(" > tcp 192.168.1.100:23 (OpenIP)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" < tcp 192.168.1.100:23 (MATRIXAPP)\n"), std::string::npos) << text;
}

TEST_F(WizardLinkTest, ClosingAfterThePeerLeftSparesTheNextConnectAttempt) {
  Env.AddTcpUnit();
  ASSERT_NO_FATAL_FAILURE(ConnectTcp(kUnitAddress));
  // Closes the unit's end, so the link learns of it through WM_TCP_CLOSED and the handler's
  // TcpClosed call.
  Env.Endpoint(kUnitEndpoint).Last()->Close();
  Env.RunUntilIdle();
  EXPECT_FALSE(Link.TcpOpen());

  // The TCP/IP dialog tries again while the controller's wait runs out and closes its link.
  ASSERT_TRUE(Link.Tcp().Connect("10.9.9.9", 23));  // drops the packets: the attempt stays pending
  // The old connection is already gone, so this Close must not take the socket of the attempt now
  // under way; SocketOpen is still true below.
  Link.Close();
  Env.RunUntilIdle();
  EXPECT_TRUE(Link.Tcp().SocketOpen());
  EXPECT_EQ(Wizard.CountOf(vq::WM_TCP_CONNECT_DONE), 1);  // only the first attempt's
}

// One way for a port to fail. Open and Configure are the results the port double gives at those
// two steps, so a port can be refused outright or open and then reject its line settings.
struct OpenFailureCase {
  const char* Name;
  const char* Path;
  vq::DeviceResult Open;
  vq::DeviceResult Configure;
  const char* Why;  // what the status line is told
};

class WizardLinkOpenTest : public WizardLinkTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(WizardLinkOpenTest, PortThatFailsIsLetGoAndTheNextOneOpens) {
  const auto& c = GetParam();
  // The missing port is not set up through Env.Port, since that would name it to the environment
  // and the case needs a path with no port behind it.
  if (std::string(c.Path) != "/dev/missing") {
    Env.Port(c.Path).OpenResult = c.Open;
    Env.Port(c.Path).ConfigureResult = c.Configure;
  }
  // A working unit on another port, for the second half of the test: a failed open must not spoil
  // the next one.
  Env.AddSerialUnit(kPort, {.StartMode = vqsim::Mode::BootLoader});

  EXPECT_FALSE(Link.OpenSerial(c.Path, 115200));
  EXPECT_FALSE(Link.SerialOpen());
  EXPECT_FALSE(Link.Serial().IsOpen());
  EXPECT_EQ(Link.Send("(OpenUB)"), 0u);
  if (std::string(c.Path) != "/dev/missing") {
    // Matters most for LineRefused, where the device did open before its settings were refused: it
    // must be closed again, or the port would stay held.
    EXPECT_FALSE(Env.Port(c.Path).IsOpen());
  }
  EXPECT_EQ(Link.OpenFailure(), std::string(c.Path) + ": " + c.Why);

  ASSERT_TRUE(Link.OpenSerial(kPort, 115200));
  // A successful open clears the earlier failure text.
  EXPECT_EQ(Link.OpenFailure(), "");
  Link.Send("(OpenUB)");
  Env.RunUntilIdle();
  EXPECT_EQ(Arrived, "(BOOTLOAD)");
}

// The last argument builds each test's name from Name, so the names must be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardLinkOpenTest,
    ::testing::Values(
        OpenFailureCase{"NotFound", "/dev/missing", vq::DeviceResult::Ok, vq::DeviceResult::Ok, vq::kPortNotFound},
        OpenFailureCase{"Busy", "/dev/vq-none", vq::DeviceResult::Busy, vq::DeviceResult::Ok, vq::kPortInUse},
        OpenFailureCase{"Denied", "/dev/ttyS0", vq::DeviceResult::Denied, vq::DeviceResult::Ok,
                        vq::kPortAccessDenied},
        OpenFailureCase{"LineRefused", "/dev/ttyS0", vq::DeviceResult::Ok, vq::DeviceResult::Unsupported,
                        vq::kPortNotSerial}),
    [](const auto& info) { return std::string(info.param.Name); });

// A port given as usb:SERIAL is looked up in the owner's list at each open.
struct SerialNumberOpenCase {
  const char* Name;
  const char* Given;
  const char* Opens;  // the path opened, or "" when none is
  std::string Why;    // the status line's text after a failure
};

class WizardLinkSerialNumberTest : public WizardLinkTest,
                                   public ::testing::WithParamInterface<SerialNumberOpenCase> {};

TEST_P(WizardLinkSerialNumberTest, OpensTheOnePortWithTheSerialNumberOrSaysWhyNot) {
  const auto& c = GetParam();
  using vq::test::PortListing;
  // The boot loader sits behind the port listed with VQ0042, so getting its reply proves that the
  // serial number led to the right path.
  Env.AddSerialUnit("/dev/ttyUSB1", {.StartMode = vqsim::Mode::BootLoader});
  // This port is in the list but refuses to open, which separates a failed lookup from a failed
  // open.
  Env.Port("/dev/ttyUSB3").OpenResult = vq::DeviceResult::Denied;
  int lookups = 0;
  // The list has FT2 twice, on ttyUSB2 and ttyUSB4, for the ambiguous case. The counter shows that
  // one OpenSerial call asks for the list once, even when the text after usb: is empty.
  Link.SetPortLister([&] {
    ++lookups;
    return std::vector<vq::ComPortInfo>{PortListing::Usb("/dev/ttyUSB0", "0403", "6001", "A10KXYZ"),
                                        PortListing::Usb("/dev/ttyUSB1", "10c4", "ea60", "VQ0042"),
                                        PortListing::Usb("/dev/ttyUSB2", "0403", "6010", "FT2"),
                                        PortListing::Usb("/dev/ttyUSB4", "0403", "6010", "FT2"),
                                        PortListing::Usb("/dev/ttyUSB3", "1a86", "7523", "LOCKED")};
  });

  EXPECT_EQ(Link.OpenSerial(c.Given, 115200), *c.Opens != '\0');
  EXPECT_EQ(lookups, 1);
  if (*c.Opens != '\0') {
    EXPECT_TRUE(Env.Port(c.Opens).IsOpen());
    EXPECT_EQ(Link.OpenFailure(), "");
    Link.Send("(OpenUB)");
    Env.RunUntilIdle();
    EXPECT_EQ(Arrived, "(BOOTLOAD)");
  } else {
    EXPECT_FALSE(Link.SerialOpen());
    EXPECT_EQ(Link.OpenFailure(), c.Why);
    EXPECT_EQ(Link.Send("(OpenUB)"), 0u);
  }
}

// A failed lookup is reported under the text as given, so the bare "usb:" gives "usb:: " with two
// colons: its own and the separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardLinkSerialNumberTest,
    ::testing::Values(
        SerialNumberOpenCase{"OnePort", "usb:VQ0042", "/dev/ttyUSB1", ""},
        SerialNumberOpenCase{"NoSuchSerialNumber", "usb:VQ9999", "", std::string("usb:VQ9999: ") + vq::kPortNoSuchSerial},
        SerialNumberOpenCase{"TwoPorts", "usb:FT2", "",
                             "usb:FT2: /dev/ttyUSB2 and /dev/ttyUSB4 have this serial number: give one by its path"},
        SerialNumberOpenCase{"Empty", "usb:", "", std::string("usb:: ") + vq::kPortNoSerialNumberGiven},
        // Found, but it will not open: told under the port's own name.
        SerialNumberOpenCase{"FoundButRefused", "usb:LOCKED", "", std::string("/dev/ttyUSB3: ") + vq::kPortAccessDenied}),
    [](const auto& info) { return std::string(info.param.Name); });

// A search goes on past ports that are only guessed at: their absence must not hide why the port
// that is there would not open.
TEST_F(WizardLinkTest, OpenFailureStaysUntilAPortOpensOrTheLinkCloses) {
  Env.Port(kPort).OpenResult = vq::DeviceResult::Denied;
  const std::string denied = std::string(kPort) + ": " + vq::kPortAccessDenied;
  EXPECT_FALSE(Link.OpenSerial(kPort, 115200));
  // The third argument marks the port as a guess. The missing port's own failure is then not
  // recorded, and the refusal from kPort stays; the same kind of miss without the argument
  // replaces it two lines on.
  EXPECT_FALSE(Link.OpenSerial("/dev/ttyGuessed", 115200, true));
  EXPECT_EQ(Link.OpenFailure(), denied);
  EXPECT_FALSE(Link.OpenSerial("/dev/ttyGiven", 115200));
  EXPECT_EQ(Link.OpenFailure(), std::string("/dev/ttyGiven: ") + vq::kPortNotFound);
  // Close clears the text even though no port was open at this point.
  Link.Close();
  EXPECT_EQ(Link.OpenFailure(), "");
}

TEST_F(WizardLinkTest, OnlyReceiveNotificationsCarryBytes) {
  // Filled beforehand so that a call returning false can be seen to leave the caller's buffer
  // alone.
  Bytes = {1, 2, 3};
  EXPECT_FALSE(Link.TakeReceived({Wizard.Id(), vq::WM_TCP_CLOSED, 0, 0, {}}, Bytes));
  EXPECT_FALSE(Link.TakeReceived({Wizard.Id(), vq::WM_TCP_CONNECT_DONE, 0, 0, {}}, Bytes));
  EXPECT_EQ(Bytes, (std::vector<std::uint8_t>{1, 2, 3}));  // untouched
  // A wake-up that found nothing still counts as a notification, with nothing in it.
  EXPECT_TRUE(Link.TakeReceived({Wizard.Id(), vq::WM_SERIAL_RX, 8, 0, {}}, Bytes));
  // Returning true with no bytes also empties the buffer; old contents would otherwise be taken
  // for newly received data.
  EXPECT_TRUE(Bytes.empty());
  EXPECT_TRUE(Link.TakeReceived(
      {Wizard.Id(), vq::WM_TCP_RX, 2, 0, std::vector<std::uint8_t>{'(', 'B'}}, Bytes));
  EXPECT_EQ(Bytes, (std::vector<std::uint8_t>{'(', 'B'}));
}

// The notification targets are global and shared by all links, so a link may clear them on its way
// out only while they still name its own owner.
TEST_F(WizardLinkTest, NotificationsGoToTheOwnerUntilTheLinkGoes) {
  auto link = std::make_unique<vq::WizardLink>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
  vq::test::HostWindow owner;
  link->Attach(owner.Id());
  // The fixture attached its own link in SetUp; the later Attach takes both handles over.
  EXPECT_EQ(vq::g_hSerialNotifyWnd.load(), owner.Id());
  EXPECT_EQ(vq::g_hTcpNotifyWnd.load(), owner.Id());
  Env.AddSerialUnit(kPort);
  ASSERT_TRUE(link->OpenSerial(kPort, 115200));
  link.reset();
  EXPECT_FALSE(Env.Port(kPort).IsOpen());  // the channel went with it
  EXPECT_EQ(vq::g_hSerialNotifyWnd.load(), 0u);
  EXPECT_EQ(vq::g_hTcpNotifyWnd.load(), 0u);

  // A link that goes after the next wizard took the handles leaves them to it.
  link = std::make_unique<vq::WizardLink>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
  link->Attach(owner.Id());
  // The fixture's link now owns both handles, so destroying the older link must leave them at the
  // wizard's id and not set them to 0.
  Link.Attach(Wizard.Id());
  link.reset();
  EXPECT_EQ(vq::g_hSerialNotifyWnd.load(), Wizard.Id());
  EXPECT_EQ(vq::g_hTcpNotifyWnd.load(), Wizard.Id());
}

// Arming sets a flag that the first take clears. Without that, two ticks could both act on one
// armed period.
TEST_F(WizardLinkTest, RestorePeriodIsTakenByOneTickOnly) {
  EXPECT_FALSE(Link.TakeRestorePeriod());
  Link.ArmRestorePeriod();
  EXPECT_TRUE(Link.TakeRestorePeriod());
  EXPECT_FALSE(Link.TakeRestorePeriod());
}

// ---- Used off the thread that first used it: a debug build aborts

struct LinkOffThreadCase {
  // Must be the exact name of the method called, as it becomes part of the message the death test
  // expects, for example "WizardLink::Send called off its owner's thread".
  const char* Name;
  std::function<void(vq::WizardLink&, ui::WindowId)> Act;
};

// Lets GoogleTest print a case by its name; it has no readable form for the std::function inside
// and would fall back to raw bytes.
void PrintTo(const LinkOffThreadCase& c, std::ostream* os) { *os << c.Name; }

class WizardLinkOffThreadTest : public WizardLinkTest, public ::testing::WithParamInterface<LinkOffThreadCase> {};

TEST_P(WizardLinkOffThreadTest, FailsLoudlyInDebugBuilds) {
  if (!ui::kCheckMisuse) GTEST_SKIP() << "checked in debug builds only";
  // This style runs the test again from the start in a fresh child process instead of going on in
  // a bare fork, which suits a statement that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto& c = GetParam();
  // Read here on the owner's thread, so the second thread does nothing with the window beyond
  // passing its id along.
  const ui::WindowId owner = Wizard.Id();
  EXPECT_DEATH(
      {
        std::thread t([&] { c.Act(Link, owner); });
        t.join();
      },
      std::string("WizardLink::") + c.Name + " called off its owner's thread");
}

// The cases share one signature; those that do not need the window id leave that parameter
// unnamed.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardLinkOffThreadTest,
    ::testing::Values(
        LinkOffThreadCase{"Attach", [](vq::WizardLink& l, ui::WindowId w) { l.Attach(w); }},
        LinkOffThreadCase{"OpenSerial", [](vq::WizardLink& l, auto) { l.OpenSerial(kPort, 115200); }},
        LinkOffThreadCase{"StartTcp", [](vq::WizardLink& l, auto) { l.StartTcp(); }},
        LinkOffThreadCase{"Send", [](vq::WizardLink& l, auto) { l.Send("(Open)"); }},
        LinkOffThreadCase{"Close", [](vq::WizardLink& l, auto) { l.Close(); }},
        LinkOffThreadCase{"TakeReceived",
                          [](vq::WizardLink& l, auto) {
                            std::vector<std::uint8_t> bytes;
                            l.TakeReceived(ui::Message{}, bytes);
                          }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
