// The serial port list: sysfs on small fake trees, the registry walk on an in-memory registry, and
// the ports given by the user in front.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/memory_registry.h"
#include "link/registry_port_source.h"
#include "link/serial_port_list.h"
#include "link/sysfs_port_source.h"

namespace {

namespace fs = std::filesystem;
using vq::ComPortInfo;

std::vector<std::string> Names(const std::vector<ComPortInfo>& ports) {
  std::vector<std::string> v;
  for (const auto& p : ports) v.push_back(p.PortName);
  return v;
}

// A sysfs tree in a temporary folder, with the devices, buses and tty class of a small machine.
class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/vq-sysfs-XXXXXX";
    Root = ::mkdtemp(pattern);
    for (const char* bus : {"usb", "usb-serial", "pnp", "platform", "pci", "bluetooth", "serial-base"}) {
      fs::create_directories(Root / "bus" / bus);
    }
  }
  ~FakeSysfs() { fs::remove_all(Root); }

  fs::path Device(const std::string& path, const std::string& bus) {
    const fs::path dir = Root / "devices" / path;
    fs::create_directories(dir);
    fs::create_directory_symlink(Root / "bus" / bus, dir / "subsystem");
    return dir;
  }
  void File(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }
  void Tty(const std::string& name, const fs::path* device, const char* type = nullptr) {
    const fs::path dir = Root / "class" / "tty" / name;
    fs::create_directories(dir);
    if (device) fs::create_directory_symlink(*device, dir / "device");
    if (type) File(dir / "type", type);
  }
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

TEST(SysfsPortSourceTest, ListsRealSerialDevicesByBusThenName) {
  FakeSysfs sys;
  const auto ftdi = sys.UsbDevice("pci0000:00/usb1/1-2", "0403", "6001", "FT232R USB UART");
  sys.File(ftdi / "serial", "A10KXYZ");
  sys.File(ftdi / "manufacturer", "FTDI");
  sys.Device("pci0000:00/usb1/1-2/1-2:1.0", "usb");
  for (const char* n : {"ttyUSB10", "ttyUSB2"}) {
    const auto port = sys.Device("pci0000:00/usb1/1-2/1-2:1.0/" + std::string(n), "usb-serial");
    sys.Tty(n, &port);
  }
  sys.UsbDevice("pci0000:00/usb1/1-3", "2341", "0043", "");
  const auto acm = sys.Device("pci0000:00/usb1/1-3/1-3:1.0", "usb");
  sys.Tty("ttyACM0", &acm);

  sys.Device("pnp0/00:04", "pnp");
  sys.Device("pnp0/00:04/00:04:0", "serial-base");
  const auto uart = sys.Device("pnp0/00:04/00:04:0/00:04:0.0", "serial-base");
  sys.Tty("ttyS0", &uart, "4");
  const auto empty = sys.Device("platform/serial8250", "platform");
  sys.Tty("ttyS1", &empty, "0");  // a UART slot without a chip
  const auto rfcomm = sys.Device("virtual/bluetooth/hci0/hci0:11", "bluetooth");
  sys.Tty("rfcomm0", &rfcomm);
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

TEST(SysfsPortSourceTest, MissingTreeIsAnUnreadSource) {
  std::vector<ComPortInfo> ports;
  EXPECT_FALSE(vq::SysfsPortSource("/nonexistent-sysfs").Read(ports));
  EXPECT_TRUE(ports.empty());
}

// Hands out a fixed list.
class ListSource : public vq::PortSource {
 public:
  explicit ListSource(std::vector<ComPortInfo> ports, bool ok = true) : Ports(std::move(ports)), Ok(ok) {}
  bool Read(std::vector<ComPortInfo>& out) override {
    out.insert(out.end(), Ports.begin(), Ports.end());
    return Ok;
  }
  std::vector<ComPortInfo> Ports;
  bool Ok;
};

TEST(SerialPortListTest, GivenPortsComeFirstAndTakeTheDetailsFound) {
  vq::CSerialPortList list(std::make_unique<ListSource>(std::vector<ComPortInfo>{
      {"/dev/ttyACM0", "USB Serial Port (ttyACM0)", "USB"}, {"/dev/ttyUSB0", "FT232R USB UART", "USB", "0403"}}));
  list.SetGivenPorts({"/dev/pts/7", "/dev/ttyUSB0"});
  ASSERT_TRUE(list.Refresh());
  EXPECT_EQ(Names(list.Ports()), (std::vector<std::string>{"/dev/pts/7", "/dev/ttyUSB0", "/dev/ttyACM0"}));
  EXPECT_EQ(list.Ports()[1].UsbVendorId, "0403");
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetPortName(2), "/dev/ttyACM0");
  EXPECT_EQ(list.GetPortName(3), std::nullopt);

  ASSERT_TRUE(list.Refresh());  // rebuilt, not appended
  EXPECT_EQ(list.GetCount(), 3);
}

TEST(SerialPortListTest, UnreadSourceFailsTheRefresh) {
  vq::CSerialPortList list(std::make_unique<ListSource>(std::vector<ComPortInfo>{{"/dev/ttyS0"}}, false));
  EXPECT_FALSE(list.Refresh());
  EXPECT_EQ(list.GetCount(), 1);  // what was found before the failure stays
}

// ---- the registry walk ----

using Registry = vq::test::MemoryRegistry;
constexpr const char* kEnum = "SYSTEM\\CurrentControlSet\\Enum";
constexpr const char* kPortsGuid = "{4d36e978-e325-11ce-bfc1-08002be10318}";

class RegistryWalkTest : public ::testing::Test {
 protected:
  Registry::Key& Instance(const std::string& path) { return Reg.Root.At(std::string(kEnum) + "\\" + path); }
  bool Refresh() {
    Ports.clear();
    const bool ok = vq::RegistryPortSource(Reg).Read(Ports);
    EXPECT_EQ(Reg.OpenKeys, 0);  // every key opened was closed again
    return ok;
  }
  Registry Reg;
  std::vector<ComPortInfo> Ports;
};

TEST_F(RegistryWalkTest, FindsPortsByClassOrGuidUnderEveryEnumerator) {
  Instance("ACPI\\PNP0501\\1").Set("Class", "Ports").Set("PortName", "COM1").Set("FriendlyName",
                                                                                 "Communications Port (COM1)");
  Instance("ACPI\\PNP0401\\1").Set("Class", "Ports").Set("PortName", "LPT1");  // a printer port
  Instance("FTDIBUS\\VID_0403\\A1").Set("ClassGUID", kPortsGuid);
  Instance("FTDIBUS\\VID_0403\\A1\\Device Parameters").Set("PortName", "com7");
  Instance("USB\\VID_2341\\1").Set("Class", "PortsAndMore").Set("ClassGUID", kPortsGuid).Set("PortName", "COM9");
  Instance("USB\\VID_2341\\2").Set("ClassGUID", kPortsGuid).Set("PortName", "COM9");  // listed twice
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

TEST_F(RegistryWalkTest, ErrorsEndTheWalkButKeepWhatWasFound) {
  Instance("ACPI\\PNP0501\\1").Set("Class", "Ports").Set("PortName", "COM1");
  Instance("USB\\VID_1\\1").Set("Class", "Ports").Set("PortName", "COM2");
  Instance("USB\\VID_1\\1").FailOpen = true;
  EXPECT_FALSE(Refresh());
  EXPECT_EQ(Names(Ports), std::vector<std::string>{"COM1"});

  Instance("USB\\VID_1\\1").FailOpen = false;
  Reg.Root.At(std::string(kEnum) + "\\USB").FailEnum = true;
  EXPECT_FALSE(Refresh());

  Reg.Root.At(std::string(kEnum) + "\\USB").FailEnum = false;
  Instance("USB\\VID_1\\1\\Device Parameters").FailOpen = true;
  Instance("USB\\VID_1\\2").Set("Class", "Ports");
  Instance("USB\\VID_1\\2\\Device Parameters").FailOpen = true;  // skipped, not an error
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(Names(Ports), (std::vector<std::string>{"COM1", "COM2"}));
}

struct VersionCase {
  int Platform, Major;
  bool Ok;
  std::vector<std::string> Ports;
};

class RegistryVersionTest : public RegistryWalkTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(RegistryVersionTest, TheSystemsGenerationPicksTheSource) {
  Reg.Root.At("ENUM\\BIOS\\*PNP0501\\0000").Set("CLASS", "Ports").Set("PORTNAME", "COM1");
  Instance("ACPI\\PNP0501\\1").Set("Class", "Ports").Set("PortName", "COM2");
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

INSTANTIATE_TEST_SUITE_P(Versions, RegistryVersionTest,
                         ::testing::Values(VersionCase{1, 4, true, {"COM1"}}, VersionCase{2, 3, false, {}},
                                           VersionCase{2, 4, true, {"COM3", "COM4"}},
                                           VersionCase{2, 6, true, {"COM2"}}, VersionCase{3, 10, false, {}}),
                         [](const auto& info) {
                           return "Platform" + std::to_string(info.param.Platform) + "Major" +
                                  std::to_string(info.param.Major);
                         });

TEST_F(RegistryWalkTest, NtFourWithoutTheSerialMapHasNoPorts) {
  Reg.Os = {2, 4};
  EXPECT_TRUE(Refresh());
  EXPECT_TRUE(Ports.empty());
}

}  // namespace
