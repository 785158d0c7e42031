// The serial port list: sysfs on small fake trees, the registry walk on an in-memory registry, and
// the ports given by the user in front.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/memory_registry.h"
#include "link/port_identity.h"
#include "link/registry_port_source.h"
#include "link/serial_port_list.h"
#include "link/sysfs_port_source.h"
#include "support/port_listing.h"

namespace {

namespace fs = std::filesystem;
using vq::ComPortInfo;

// Reduces the ports to their names, so one comparison checks both which ports are listed and their
// order.
std::vector<std::string> Names(const std::vector<ComPortInfo>& ports) {
  std::vector<std::string> v;
  for (const auto& p : ports) v.push_back(p.PortName);
  return v;
}

// A sysfs tree in a temporary folder, with the devices, buses and tty class of a small machine.
class FakeSysfs {
 public:
  FakeSysfs() {
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char pattern[] = "/tmp/vq-sysfs-XXXXXX";
    Root = ::mkdtemp(pattern);
    for (const char* bus : {"usb", "usb-serial", "pnp", "platform", "pci", "bluetooth", "serial-base"}) {
      fs::create_directories(Root / "bus" / bus);
    }
  }
  // remove_all deletes the symlinks themselves and does not follow them, so the links between
  // devices, buses and ttys do no harm here.
  ~FakeSysfs() { fs::remove_all(Root); }

  // The bus of a device is told by where its "subsystem" link points. Making the link throws when
  // it is already there, so call this once for each path; a folder that so far exists only as a
  // parent has no link yet and can still be made a device.
  fs::path Device(const std::string& path, const std::string& bus) {
    const fs::path dir = Root / "devices" / path;
    fs::create_directories(dir);
    fs::create_directory_symlink(Root / "bus" / bus, dir / "subsystem");
    return dir;
  }
  // Ends the text with a newline, as sysfs attributes do; the ids expected below have none, so the
  // source has to strip it.
  void File(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }
  // A null device leaves out the "device" link and a null type leaves out the "type" file, so a
  // test can build ttys that lack either.
  void Tty(const std::string& name, const fs::path* device, const char* type = nullptr) {
    const fs::path dir = Root / "class" / "tty" / name;
    fs::create_directories(dir);
    if (device) fs::create_directory_symlink(*device, dir / "device");
    if (type) File(dir / "type", type);
  }
  // An empty product name writes no "product" file at all, which makes the source fall back to a
  // name of its own.
  fs::path UsbDevice(const std::string& path, const std::string& vendor, const std::string& product,
                     const std::string& productName) {
    const fs::path dir = Device(path, "usb");
    File(dir / "idVendor", vendor);
    File(dir / "idProduct", product);
    if (!productName.empty()) File(dir / "product", productName);
    return dir;
  }

  fs::path Root;
};

// Expected are the USB ports, then the PNP one, then Bluetooth. Within a bus, numbers count as
// numbers: ttyUSB2 comes before ttyUSB10, though as text it would come after, which is why the
// loop adds them the other way round.
TEST(SysfsPortSourceTest, ListsRealSerialDevicesByBusThenName) {
  FakeSysfs sys;
  const auto ftdi = sys.UsbDevice("pci0000:00/usb1/1-2", "0403", "6001", "FT232R USB UART");
  sys.File(ftdi / "serial", "A10KXYZ");
  sys.File(ftdi / "manufacturer", "FTDI");
  // The interface folder has no id files. The ids of ttyUSB2 lie two levels above its own folder,
  // so the source has to climb from the port to the USB device.
  sys.Device("pci0000:00/usb1/1-2/1-2:1.0", "usb");
  for (const char* n : {"ttyUSB10", "ttyUSB2"}) {
    const auto port = sys.Device("pci0000:00/usb1/1-2/1-2:1.0/" + std::string(n), "usb-serial");
    sys.Tty(n, &port);
  }
  sys.UsbDevice("pci0000:00/usb1/1-3", "2341", "0043", "");
  // Here the tty hangs directly on the USB interface, with no usb-serial device between them.
  const auto acm = sys.Device("pci0000:00/usb1/1-3/1-3:1.0", "usb");
  sys.Tty("ttyACM0", &acm);

  sys.Device("pnp0/00:04", "pnp");
  // Two serial-base layers lie between the UART and its PNP device. The enumerator expected below
  // is "PNP", so the source has to look past them to the bus underneath.
  sys.Device("pnp0/00:04/00:04:0", "serial-base");
  const auto uart = sys.Device("pnp0/00:04/00:04:0/00:04:0.0", "serial-base");
  sys.Tty("ttyS0", &uart, "4");
  const auto empty = sys.Device("platform/serial8250", "platform");
  sys.Tty("ttyS1", &empty, "0");  // a UART slot without a chip
  const auto rfcomm = sys.Device("virtual/bluetooth/hci0/hci0:11", "bluetooth");
  sys.Tty("rfcomm0", &rfcomm);
  // Neither this tty nor the console has a device link, and that keeps both off the list.
  sys.Tty("tty0", nullptr);  // a virtual console
  sys.Tty("console", nullptr);

  std::vector<ComPortInfo> ports;
  ASSERT_TRUE(vq::SysfsPortSource(sys.Root).Read(ports));
  ASSERT_EQ(Names(ports), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                                    "/dev/ttyS0", "/dev/rfcomm0"}));
  EXPECT_EQ(ports[0].FriendlyName, "USB Serial Port (ttyACM0)");
  EXPECT_EQ(ports[0].UsbVendorId, "2341");
  EXPECT_EQ(ports[0].SerialNumber, "");
  EXPECT_EQ(ports[1].FriendlyName, "FT232R USB UART");
  EXPECT_EQ(ports[1].EnumeratorName, "USB");
  EXPECT_EQ(ports[1].UsbVendorId, "0403");
  EXPECT_EQ(ports[1].UsbProductId, "6001");
  EXPECT_EQ(ports[1].SerialNumber, "A10KXYZ");
  EXPECT_EQ(ports[1].Manufacturer, "FTDI");
  EXPECT_EQ(ports[3].FriendlyName, "Serial port ttyS0");
  EXPECT_EQ(ports[3].EnumeratorName, "PNP");
  EXPECT_EQ(ports[4].EnumeratorName, "BLUETOOTH");
}

// The false result tells a source that could not be read from a machine that has no ports.
TEST(SysfsPortSourceTest, MissingTreeIsAnUnreadSource) {
  std::vector<ComPortInfo> ports;
  EXPECT_FALSE(vq::SysfsPortSource("/nonexistent-sysfs").Read(ports));
  EXPECT_TRUE(ports.empty());
}

// Hands out a fixed list.
class ListSource : public vq::PortSource {
 public:
  // With ok false, Read still hands over its ports and then reports failure, which is how a source
  // that breaks off halfway looks to the list.
  explicit ListSource(std::vector<ComPortInfo> ports, bool ok = true) : Ports(std::move(ports)), Ok(ok) {}
  bool Read(std::vector<ComPortInfo>& out) override {
    out.insert(out.end(), Ports.begin(), Ports.end());
    return Ok;
  }
  std::vector<ComPortInfo> Ports;
  bool Ok;
};

// The given ports lead in the order they were given. /dev/pts/7 is listed although the source does
// not know it, and /dev/ttyUSB0 moves up from its found place, once only, bringing its vendor id
// along.
TEST(SerialPortListTest, GivenPortsComeFirstAndTakeTheDetailsFound) {
  vq::CSerialPortList list(std::make_unique<ListSource>(std::vector<ComPortInfo>{
      {"/dev/ttyACM0", "USB Serial Port (ttyACM0)", "USB"}, {"/dev/ttyUSB0", "FT232R USB UART", "USB", "0403"}}));
  list.SetGivenPorts({"/dev/pts/7", "/dev/ttyUSB0"});
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(Names(list.Ports()), (std::vector<std::string>{"/dev/pts/7", "/dev/ttyUSB0", "/dev/ttyACM0"}));
  EXPECT_EQ(list.Ports()[1].UsbVendorId, "0403");
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetPortName(2), "/dev/ttyACM0");
  // An index equal to the count is already out of range and gives no name.
  EXPECT_EQ(list.GetPortName(3), std::nullopt);

  ASSERT_TRUE(list.Refresh());  // rebuilt, not appended
  EXPECT_EQ(list.GetCount(), 3);
}

TEST(SerialPortListTest, UnreadSourceFailsTheRefresh) {
  vq::CSerialPortList list(std::make_unique<ListSource>(std::vector<ComPortInfo>{{"/dev/ttyS0"}}, false));
  EXPECT_FALSE(list.Refresh());
  EXPECT_EQ(list.GetCount(), 1);  // what was found before the failure stays
}

// ---- ports given by their USB serial number ----

using vq::test::PortListing;

// The system's list for the cases below: a unit, a two-port adapter whose ports share a serial number,
// an on-board port, and an adapter without a serial number.
std::vector<ComPortInfo> Listed() {
  // After the path come vendor id, product id and serial number. The cases below depend on this
  // order and on FT2 standing on two ports, so a change here changes their expected lists.
  return {PortListing::Usb("/dev/ttyACM0", "2341", "0043", ""), PortListing::Usb("/dev/ttyUSB0", "10c4", "ea60", "VQ0042"),
          PortListing::Usb("/dev/ttyUSB1", "0403", "6010", "FT2"), PortListing::Usb("/dev/ttyUSB2", "0403", "6010", "FT2"),
          PortListing::Plain("/dev/ttyS0")};
}

struct GivenCase {
  // Becomes the end of the test's name, where GoogleTest allows no spaces or punctuation.
  const char* Name;
  std::vector<std::string> Given;
  std::vector<std::string> Order;  // the list after a refresh
  // Counts the names given, whether or not a port was found for them, and counts a port twice when
  // it is named twice.
  int GivenCount;
};

class SerialNumberGivenTest : public ::testing::TestWithParam<GivenCase> {};

// A "usb:" name is replaced by a path only when exactly one port has that serial number. That port
// then leaves its place in the found list and takes the place of the name; otherwise the text
// itself stays as an entry.
TEST_P(SerialNumberGivenTest, NameStandsForTheOnePortWithItOrStaysAsWritten) {
  PortListing listing;
  listing.Set(Listed());
  vq::CSerialPortList list(listing.MakeSource());
  list.SetGivenPorts(GetParam().Given);
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(Names(list.Ports()), GetParam().Order);
  EXPECT_EQ(list.GivenCount(), GetParam().GivenCount);
  // Looks at each entry with this path, so when the port is given twice both entries must carry
  // the details.
  for (const auto& port : list.Ports()) {
    if (port.PortName == "/dev/ttyUSB0") {
      EXPECT_EQ(port.SerialNumber, "VQ0042");  // what the source knows
    }
  }
}

// In AfterAPath, ttyS0 goes from last to first and ttyUSB0 follows it, while the other three keep
// the source's order.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialNumberGivenTest,
    ::testing::Values(
        GivenCase{"OnePort", {"usb:VQ0042"}, {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyS0"}, 1},
        GivenCase{"AfterAPath", {"/dev/ttyS0", "usb:VQ0042"},
                  {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB2"}, 2},
        // Not found now: the name stays, so opening it can say why; the list is otherwise as it was.
        GivenCase{"NoSuchSerialNumber", {"usb:VQ9999"},
                  {"usb:VQ9999", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyS0"}, 1},
        GivenCase{"TwoPortsWithIt", {"usb:FT2"},
                  {"usb:FT2", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyS0"}, 1},
        // An empty serial number is no name for the adapters that have none.
        GivenCase{"EmptySerialNumber", {"usb:"},
                  {"usb:", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyS0"}, 1},
        GivenCase{"SerialNumbersAreCaseSensitive", {"usb:vq0042"},
                  {"usb:vq0042", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyS0"}, 1},
        // Named twice, by serial number and by path: each name keeps its place.
        GivenCase{"AlsoGivenByPath", {"usb:VQ0042", "/dev/ttyUSB0"},
                  {"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyS0"}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// A plain TEST can share the fixture's name, since the parameterised cases run under
// "Cases/SerialNumberGivenTest".
TEST(SerialNumberGivenTest, FollowsThePortWhenItComesBackUnderAnotherName) {
  PortListing listing;
  listing.Set({PortListing::Usb("/dev/ttyUSB0", "10c4", "ea60", "VQ0042")});
  vq::CSerialPortList list(listing.MakeSource());
  list.SetGivenPorts({"usb:VQ0042"});
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(list.GetPortName(0), "/dev/ttyUSB0");
  // The old path now belongs to a different adapter. A path remembered from the first refresh
  // would lead to the wrong device, so the serial number has to be looked up again at each
  // refresh.
  listing.Set({PortListing::Usb("/dev/ttyUSB0", "0403", "6001", "A10KXYZ"),
               PortListing::Usb("/dev/ttyUSB1", "10c4", "ea60", "VQ0042")});
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(Names(list.Ports()), (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB0"}));
}

// Path is filled only in the case that finds one port; the others expect an empty path and the
// reason in Problem.
struct MatchCase {
  const char* Name;
  std::string Serial;
  std::string Path;
  std::string Problem;
};

class FindSerialNumberTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FindSerialNumberTest, OnePortOrWhyNot) {
  auto ports = Listed();
  // Three ports with one serial number, to check how the message joins more than two paths.
  ports.push_back(PortListing::Usb("/dev/ttyUSB3", "0403", "6011", "FT4"));
  ports.push_back(PortListing::Usb("/dev/ttyUSB4", "0403", "6011", "FT4"));
  ports.push_back(PortListing::Usb("/dev/ttyUSB5", "0403", "6011", "FT4"));
  ports.push_back(PortListing::Usb("/dev/ttyUSB0", "10c4", "ea60", "VQ0042"));  // listed twice: one port
  ComPortInfo notUsb = PortListing::Plain("/dev/ttyS1");
  notUsb.SerialNumber = "S1";  // only a USB device's serial number counts
  ports.push_back(notUsb);
  const vq::SerialNumberMatch match = vq::FindSerialNumber(ports, GetParam().Serial);
  EXPECT_EQ(match.Path, GetParam().Path);
  EXPECT_EQ(match.Problem, GetParam().Problem);
}

// Listed has a USB port with an empty serial number, so Empty also checks that an empty request is
// turned down before it can match that port. In the messages the paths keep their list order, with
// commas between them and "and" before the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindSerialNumberTest,
    ::testing::Values(
        MatchCase{"One", "VQ0042", "/dev/ttyUSB0", ""},
        MatchCase{"None", "VQ9999", "", vq::kPortNoSuchSerial},
        MatchCase{"NotUsb", "S1", "", vq::kPortNoSuchSerial},
        MatchCase{"Empty", "", "", vq::kPortNoSerialNumberGiven},
        MatchCase{"Two", "FT2", "", "/dev/ttyUSB1 and /dev/ttyUSB2 have this serial number: give one by its path"},
        MatchCase{"Three", "FT4", "",
                  "/dev/ttyUSB3, /dev/ttyUSB4 and /dev/ttyUSB5 have this serial number: give one by its path"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The path is no part of the identity: the port is read as ttyUSB0 and recognised as ttyUSB1. Each
// failing line changes one field only, so it shows which comparison has gone missing.
TEST(PortIdentityTest, AllThreeMustMatchAndTheIdsIgnoreTheirCase) {
  const ComPortInfo left = PortListing::Usb("/dev/ttyUSB0", "10c4", "ea60", "VQ0042");
  const auto identity = vq::UsbIdentityOf(left);
  ASSERT_TRUE(identity);
  EXPECT_TRUE(vq::HasIdentity(PortListing::Usb("/dev/ttyUSB1", "10C4", "EA60", "VQ0042"), *identity));
  EXPECT_FALSE(vq::HasIdentity(PortListing::Usb("/dev/ttyUSB1", "10c4", "ea60", "VQ0043"), *identity));
  EXPECT_FALSE(vq::HasIdentity(PortListing::Usb("/dev/ttyUSB1", "10c4", "ea61", "VQ0042"), *identity));
  EXPECT_FALSE(vq::HasIdentity(PortListing::Usb("/dev/ttyUSB1", "10c5", "ea60", "VQ0042"), *identity));
  // A port without a serial number does not pass for one that has it, even when both ids agree.
  EXPECT_FALSE(vq::HasIdentity(PortListing::Usb("/dev/ttyUSB1", "10c4", "ea60", ""), *identity));
  EXPECT_FALSE(vq::UsbIdentityOf(PortListing::Plain("/dev/ttyS0")));  // no USB port: no identity

  // Without a serial number, vendor and product are the identity; a port with a number is another device.
  const auto bare = vq::UsbIdentityOf(PortListing::Usb("/dev/ttyUSB0", "1a86", "7523", ""));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(vq::HasIdentity(PortListing::Usb("/dev/ttyUSB3", "1a86", "7523", ""), *bare));
  EXPECT_FALSE(vq::HasIdentity(PortListing::Usb("/dev/ttyUSB3", "1a86", "7523", "X"), *bare));
}

// PutFirst returns how many ports it moved. After the refresh the order is ttyS0, ttyACM0,
// ttyUSB0, ttyUSB1, ttyUSB2; the two FT2 ports then go ahead even of the given ttyS0, and both
// groups keep their inner order.
TEST(SerialPortListTest, PutFirstMovesThePortsWithTheIdentityAndKeepsEveryOtherOrder) {
  PortListing listing;
  listing.Set(Listed());
  vq::CSerialPortList list(listing.MakeSource());
  list.SetGivenPorts({"/dev/ttyS0"});
  ASSERT_TRUE(list.Refresh());
  // ttyUSB9 is not in the list: only the ids and the serial number of this port are used.
  EXPECT_EQ(list.PutFirst(*vq::UsbIdentityOf(PortListing::Usb("/dev/ttyUSB9", "0403", "6010", "FT2"))), 2);
  EXPECT_EQ(Names(list.Ports()), (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyS0",
                                                           "/dev/ttyACM0", "/dev/ttyUSB0"}));
  // No port matches, so the count is 0 and the earlier order stays.
  EXPECT_EQ(list.PutFirst(*vq::UsbIdentityOf(PortListing::Usb("/dev/ttyUSB9", "dead", "beef", ""))), 0);
  EXPECT_EQ(list.GetPortName(0), "/dev/ttyUSB1");
}

// ---- the registry walk ----

using Registry = vq::test::MemoryRegistry;
constexpr const char* kEnum = "SYSTEM\\CurrentControlSet\\Enum";
// A device with this ClassGUID counts as a port without a matching Class value, as com7 and the
// first COM9 show below.
constexpr const char* kPortsGuid = "{4d36e978-e325-11ce-bfc1-08002be10318}";

class RegistryWalkTest : public ::testing::Test {
 protected:
  // Makes the key when it is missing and otherwise returns the one already there, so a test can
  // come back to a key to switch its failures on and off.
  Registry::Key& Instance(const std::string& path) { return Reg.Root.At(std::string(kEnum) + "\\" + path); }
  // Ports is emptied first, so the result belongs to this walk alone. The open-key count is
  // checked for failed walks as well, which catches an error path that leaves without closing.
  bool Refresh() {
    Ports.clear();
    const bool ok = vq::RegistryPortSource(Reg).Read(Ports);
    EXPECT_EQ(Reg.OpenKeys, 0);  // every key opened was closed again
    return ok;
  }
  Registry Reg;
  std::vector<ComPortInfo> Ports;
};

// Each instance covers one rule: the class or the GUID must fit, and the port name must be a COM
// name in either case. The name may stand on the instance or in its "Device Parameters" subkey.
TEST_F(RegistryWalkTest, FindsPortsByClassOrGuidUnderEveryEnumerator) {
  Instance("ACPI\\PNP0501\\1").Set("Class", "Ports").Set("PortName", "COM1").Set("FriendlyName",
                                                                                 "Communications Port (COM1)");
  Instance("ACPI\\PNP0401\\1").Set("Class", "Ports").Set("PortName", "LPT1");  // a printer port
  Instance("FTDIBUS\\VID_0403\\A1").Set("ClassGUID", kPortsGuid);
  Instance("FTDIBUS\\VID_0403\\A1\\Device Parameters").Set("PortName", "com7");
  // The class has to match as a whole, so "PortsAndMore" does not count; the GUID is what lets
  // this one in.
  Instance("USB\\VID_2341\\1").Set("Class", "PortsAndMore").Set("ClassGUID", kPortsGuid).Set("PortName", "COM9");
  // The walk does not merge ports of the same name: COM9 is expected twice.
  Instance("USB\\VID_2341\\2").Set("ClassGUID", kPortsGuid).Set("PortName", "COM9");  // listed twice
  // A COM name alone is not enough when neither class nor GUID fits.
  Instance("USB\\VID_1234\\1").Set("Class", "Mouse").Set("PortName", "COM3");
  Instance("USB\\VID_1234\\2").Set("Class", "Ports");  // no port name anywhere
  Instance("USB\\VID_5555\\1").Set("Class", "Ports").Set("PortName", "COM12")
      .Set("FriendlyName", std::string(300, 'x'));  // longer than the first buffer

  ASSERT_TRUE(Refresh());
  ASSERT_EQ(Names(Ports), (std::vector<std::string>{"COM1", "com7", "COM9", "COM9", "COM12"}));
  EXPECT_EQ(Ports[0].FriendlyName, "Communications Port (COM1)");
  EXPECT_EQ(Ports[0].EnumeratorName, "ACPI");
  EXPECT_EQ(Ports[1].FriendlyName, "");
  EXPECT_EQ(Ports[1].EnumeratorName, "FTDIBUS");
  EXPECT_EQ(Ports[4].FriendlyName, std::string(300, 'x'));
}

// Failing to open an instance or to enumerate an enumerator ends the walk with false. Failing to
// open "Device Parameters" only means that no port name is found there.
TEST_F(RegistryWalkTest, ErrorsEndTheWalkButKeepWhatWasFound) {
  Instance("ACPI\\PNP0501\\1").Set("Class", "Ports").Set("PortName", "COM1");
  Instance("USB\\VID_1\\1").Set("Class", "Ports").Set("PortName", "COM2");
  Instance("USB\\VID_1\\1").FailOpen = true;
  EXPECT_FALSE(Refresh());
  EXPECT_EQ(Names(Ports), std::vector<std::string>{"COM1"});

  // The first failure is taken back before the next is set, so each result has a single cause.
  Instance("USB\\VID_1\\1").FailOpen = false;
  Reg.Root.At(std::string(kEnum) + "\\USB").FailEnum = true;
  EXPECT_FALSE(Refresh());

  Reg.Root.At(std::string(kEnum) + "\\USB").FailEnum = false;
  // COM2 has its name on the instance itself, so it is still listed although its parameters cannot
  // be opened.
  Instance("USB\\VID_1\\1\\Device Parameters").FailOpen = true;
  Instance("USB\\VID_1\\2").Set("Class", "Ports");
  Instance("USB\\VID_1\\2\\Device Parameters").FailOpen = true;  // skipped, not an error
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(Names(Ports), (std::vector<std::string>{"COM1", "COM2"}));
}

// For "VID_0403&PID_6001\AB12CD" the ids come from the device key and the serial number from the
// instance key below it.
TEST_F(RegistryWalkTest, UsbPortsTakeTheirIdsAndSerialNumberFromTheirKeyNames) {
  Instance("USB\\VID_0403&PID_6001\\AB12CD").Set("Class", "Ports").Set("PortName", "COM9");
  // One interface of a composite device: the system makes up the instance name, there is no serial.
  Instance("USB\\VID_2341&PID_8036&MI_00\\6&2c1e9d4&0&0000").Set("Class", "Ports").Set("PortName", "COM4");
  Instance("USB\\ROOT_HUB30\\4&1").Set("Class", "Ports").Set("PortName", "COM5");  // no ids in the name
  // The ids are in this name too, but joined by plus signs and under another enumerator, so the
  // port is listed without them.
  Instance("FTDIBUS\\VID_0403+PID_6001+A1\\0000").Set("Class", "Ports").Set("PortName", "COM7");

  ASSERT_TRUE(Refresh());
  ASSERT_EQ(Names(Ports), (std::vector<std::string>{"COM9", "COM4", "COM5", "COM7"}));
  const auto identity = [](const ComPortInfo& p) {
    return std::vector<std::string>{p.UsbVendorId, p.UsbProductId, p.SerialNumber};
  };
  EXPECT_EQ(identity(Ports[0]), (std::vector<std::string>{"0403", "6001", "AB12CD"}));
  EXPECT_EQ(identity(Ports[1]), (std::vector<std::string>{"2341", "8036", ""}));
  EXPECT_EQ(identity(Ports[2]), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(identity(Ports[3]), (std::vector<std::string>{"", "", ""}));  // only the USB bus names its ids so
}

struct VersionCase {
  int Platform, Major;
  bool Ok;
  std::vector<std::string> Ports;
};

// Takes the parameter through WithParamInterface because RegistryWalkTest is already a Test;
// TestWithParam would bring in a second one.
class RegistryVersionTest : public RegistryWalkTest, public ::testing::WithParamInterface<VersionCase> {};

// All three places hold ports at once, each under names of its own, so the names that come back
// show which place was read: COM1 from ENUM, COM2 from the CurrentControlSet tree, COM3 and COM4
// from the serial map.
TEST_P(RegistryVersionTest, TheSystemsGenerationPicksTheSource) {
  // The upper-case value names also check that the walk finds them whatever their case.
  Reg.Root.At("ENUM\\BIOS\\*PNP0501\\0000").Set("CLASS", "Ports").Set("PORTNAME", "COM1");
  Instance("ACPI\\PNP0501\\1").Set("Class", "Ports").Set("PortName", "COM2");
  // Here the value names are devices and the data are the ports, with no friendly name or
  // enumerator to read.
  Reg.Root.At("HARDWARE\\DEVICEMAP\\SERIALCOMM")
      .Set("\\Device\\Serial0", "COM3")
      .Set("\\Device\\AVeryLongSerialDeviceNameThatNeedsMoreRoom", "COM4");
  Reg.Os = {GetParam().Platform, GetParam().Major};
  EXPECT_EQ(Refresh(), GetParam().Ok);
  EXPECT_EQ(Names(Ports), GetParam().Ports);
  if (GetParam().Platform == 2 && GetParam().Major == 4) {
    ASSERT_EQ(Ports.size(), 2u);
    EXPECT_EQ(Ports[1].FriendlyName, "COM4");  // all three fields are the port name
    EXPECT_EQ(Ports[1].EnumeratorName, "COM4");
  }
}

// Platform 2 with major version 3 and platform 3 have no source: the read fails and lists nothing,
// though ports are there in all three places.
INSTANTIATE_TEST_SUITE_P(Versions, RegistryVersionTest,
                         ::testing::Values(VersionCase{1, 4, true, {"COM1"}}, VersionCase{2, 3, false, {}},
                                           VersionCase{2, 4, true, {"COM3", "COM4"}},
                                           VersionCase{2, 6, true, {"COM2"}}, VersionCase{3, 10, false, {}}),
                         [](const auto& info) {
                           return "Platform" + std::to_string(info.param.Platform) + "Major" +
                                  std::to_string(info.param.Major);
                         });

// A missing serial map is a good read with an empty result, unlike an unsupported version, which
// fails.
TEST_F(RegistryWalkTest, NtFourWithoutTheSerialMapHasNoPorts) {
  Reg.Os = {2, 4};
  EXPECT_TRUE(Refresh());
  EXPECT_TRUE(Ports.empty());
}

}  // namespace

// ---- only the ports the user named ----

struct OnlyGivenCase {
  const char* Name;
  std::vector<std::string> Given;
  std::vector<ComPortInfo> After;  // the system's list once the unit has restarted
  // Both are whole lists, so a port that should have been left out shows up as a difference.
  std::vector<std::string> Before, Then;  // the list before and after the restart
};

class OnlyGivenPortsTest : public ::testing::TestWithParam<OnlyGivenCase> {};

// One list object has to live through both refreshes. In the first it sees which USB device stands
// behind a given path; in the second it can find that device under a new path, even when the old
// one is gone from the system's list.
TEST_P(OnlyGivenPortsTest, NothingElseIsListedButTheNamedPortUnderItsNewName) {
  PortListing listing;
  listing.Set(Listed());
  vq::CSerialPortList list(listing.MakeSource());
  list.SetGivenPorts(GetParam().Given);
  list.SetOnlyGiven(true);
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(Names(list.Ports()), GetParam().Before);
  listing.Set(GetParam().After);
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(Names(list.Ports()), GetParam().Then);
}

// A port given by path keeps its old entry and gains the new one after it: ttyUSB0, then ttyUSB3.
// Given by serial number, the name simply leads to the new path, so only ttyUSB3 is left. In
// NoSerialNumberOnTwo both ports fit the identity, so neither is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, OnlyGivenPortsTest,
    ::testing::Values(
        OnlyGivenCase{"ByPathBackUnderAnotherName",
                      {"/dev/ttyUSB0"},
                      {PortListing::Usb("/dev/ttyUSB3", "10c4", "ea60", "VQ0042"), PortListing::Plain("/dev/ttyS0"),
                       PortListing::Usb("/dev/ttyUSB1", "0403", "6010", "FT2")},
                      {"/dev/ttyUSB0"},
                      {"/dev/ttyUSB0", "/dev/ttyUSB3"}},
        OnlyGivenCase{"BySerialNumber",
                      {"usb:VQ0042"},
                      {PortListing::Usb("/dev/ttyUSB3", "10c4", "ea60", "VQ0042"), PortListing::Plain("/dev/ttyS0")},
                      {"/dev/ttyUSB0"},
                      {"/dev/ttyUSB3"}},
        OnlyGivenCase{"NoUsbIdentity", {"/dev/pts/7"}, Listed(), {"/dev/pts/7"}, {"/dev/pts/7"}},
        // Without a serial number an identity names a port only while one port alone has it.
        OnlyGivenCase{"NoSerialNumberAlone",
                      {"/dev/ttyACM0"},
                      {PortListing::Usb("/dev/ttyACM1", "2341", "0043", ""), PortListing::Plain("/dev/ttyS0")},
                      {"/dev/ttyACM0"},
                      {"/dev/ttyACM0", "/dev/ttyACM1"}},
        OnlyGivenCase{"NoSerialNumberOnTwo",
                      {"/dev/ttyACM0"},
                      {PortListing::Usb("/dev/ttyACM1", "2341", "0043", ""), PortListing::Usb("/dev/ttyACM2", "2341", "0043", "")},
                      {"/dev/ttyACM0"},
                      {"/dev/ttyACM0"}}),
    [](const auto& info) { return std::string(info.param.Name); });
