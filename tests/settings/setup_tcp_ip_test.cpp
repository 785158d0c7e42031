// The network page in virtual time, inside a stand-in setup controller: its registration, the values
// it converts from the controller's hex text, "Apply" and the ticks of the confirmed values.
#include "settings/setup_tcp_ip.h"

#include <gtest/gtest.h>

#include "res/settings_templates.h"
#include "settings/stand_in_setup.h"

using namespace std::chrono_literals;

namespace vq {
namespace {

class NetworkPageTest : public test::PageTest<CSetupTcpIp> {
 protected:
  void Post(std::uint32_t message, std::string text = {}) { PageTest::Post(message, 0, std::move(text)); }
  void Apply() { Press(res::kIdcNetApply); }
  std::string Mac() {
    std::string out;
    for (int id : res::kIdcNetMac) out += Item(id).Text() + " ";
    return out;
  }
  std::vector<bool> Ticks() {
    std::vector<bool> out;
    for (int id : {res::kIdcNetMacTick, res::kIdcNetIpTick, res::kIdcNetMaskTick, res::kIdcNetGatewayTick,
                   res::kIdcNetPortTick}) {
      out.push_back(Item(id).IsVisible());
    }
    return out;
  }
};

TEST_F(NetworkPageTest, RegistersTwiceAndStartsEmpty) {
  // First to its own window (the controller sees it on its way), then to the controller.
  ASSERT_EQ(Setup.Seen.size(), 1u);
  EXPECT_EQ(Setup.Seen[0].Id, WM_SETUP_NET_REGISTER);
  EXPECT_EQ(Setup.Seen[0].Target, Page.Id());
  EXPECT_EQ(Setup.Params(WM_SETUP_NET_REGISTER), std::vector<std::uintptr_t>{Page.Id()});
  EXPECT_EQ(Mac(), "00 00 00 00 00 00 ");
  EXPECT_FALSE(Item(res::kIdcNetMac[0]).IsEnabled());
  EXPECT_EQ(Item(res::kIdcNetMac[5]).TextLimit(), 2);
  EXPECT_EQ(Item(res::kIdcNetIp).Address(), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Item(res::kIdcNetPort).Text(), "0");
  EXPECT_EQ(Ticks(), std::vector<bool>(5, false));
  EXPECT_FALSE(Item(res::kIdcNetApply).IsEnabled());
}

TEST_F(NetworkPageTest, ShowsTheValuesTheControllerRead) {
  Post(WM_SETUP_NET_ACTIVATE);
  Post(WM_SETUP_NET_MAC, "0012ab3c4d5e");
  EXPECT_EQ(Mac(), "00 12 AB 3C 4D 5E ");
  Post(WM_SETUP_NET_IP, "C0A80164");
  Post(WM_SETUP_NET_MASK, "FFFFFF00");
  Post(WM_SETUP_NET_GATEWAY, "c0a80101");
  EXPECT_EQ(Item(res::kIdcNetIp).Address(), (std::array<std::uint8_t, 4>{192, 168, 1, 100}));
  EXPECT_EQ(Item(res::kIdcNetMask).Address(), (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
  EXPECT_EQ(Item(res::kIdcNetGateway).Address(), (std::array<std::uint8_t, 4>{192, 168, 1, 1}));
  EXPECT_FALSE(Item(res::kIdcNetApply).IsEnabled());  // not before the port, the last value
  for (auto [hex, shown] : {std::pair{"1700", "23"}, {"0100", "1"}, {"901F", "8080"}}) {
    Post(WM_SETUP_NET_PORT, hex);
    EXPECT_EQ(Item(res::kIdcNetPort).Text(), shown) << hex;
  }
  EXPECT_TRUE(Item(res::kIdcNetApply).IsEnabled());
  Post(WM_SETUP_NET_ACTIVATE);
  EXPECT_FALSE(Item(res::kIdcNetApply).IsEnabled());
}

TEST_F(NetworkPageTest, ApplyHandsOverTheRecord) {
  Item(res::kIdcNetIp).SetAddress({10, 0, 0, 7});
  Item(res::kIdcNetMask).SetAddress({255, 0, 0, 0});
  Item(res::kIdcNetGateway).SetAddress({10, 0, 0, 1});
  Item(res::kIdcNetPort).SetText("23");
  Apply();
  const auto record = reinterpret_cast<std::uintptr_t>(&Page.Record());
  ASSERT_EQ(Setup.Params(WM_SETUP_NET_SAVE), std::vector<std::uintptr_t>{record});
  EXPECT_EQ(Page.Record().Ip, (std::array<std::uint8_t, 4>{10, 0, 0, 7}));
  EXPECT_EQ(Page.Record().Mask, (std::array<std::uint8_t, 4>{255, 0, 0, 0}));
  EXPECT_EQ(Page.Record().Gateway, (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
  EXPECT_EQ(Page.Record().TcpPort(), 23);
}

// The port box is read as its leading digits, at most five characters; a port the unit could not be
// reached on again is refused beside "Apply", and nothing goes to the controller: the ticks and the
// MAC edits stay as they were, and "Apply" stays usable for a corrected port.
TEST_F(NetworkPageTest, ApplySavesOnlyAPortFromOneTo65535) {
  struct Row {
    const char* Text;
    int Port;  // 0: refused
  } const rows[] = {{"0", 0},     {"70000", 0}, {"65535", 65535}, {"65536", 0},    {"", 0},
                    {"abc", 0},   {"80x", 80},  {"00023", 23},    {"700001", 0}, {"123456", 12345}};
  Post(WM_SETUP_NET_MAC, "0012ab3c4d5e");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    Post(WM_SETUP_NET_PORT, "1700");
    Post(WM_SETUP_NET_IP_SAVED);
    EXPECT_EQ(Item(res::kIdcSettingsResult).Text(), "");  // a port read from the unit clears the reason
    Item(res::kIdcNetMac[0]).SetText("a");
    Item(res::kIdcNetPort).SetText(row.Text);
    Setup.Forget();
    Apply();
    if (row.Port == 0) {
      EXPECT_EQ(Item(res::kIdcSettingsResult).Text(), "Port must be 1 to 65535");
      EXPECT_TRUE(Setup.Params(WM_SETUP_NET_SAVE).empty());
      EXPECT_TRUE(Item(res::kIdcNetApply).IsEnabled());
      EXPECT_TRUE(Item(res::kIdcNetIpTick).IsVisible());
      EXPECT_EQ(Item(res::kIdcNetMac[0]).Text(), "a");
    } else {
      EXPECT_EQ(Item(res::kIdcSettingsResult).Text(), "");
      EXPECT_EQ(Setup.Params(WM_SETUP_NET_SAVE).size(), 1u);
      EXPECT_EQ(Page.Record().TcpPort(), row.Port);
      EXPECT_FALSE(Item(res::kIdcNetApply).IsEnabled());
      EXPECT_FALSE(Item(res::kIdcNetIpTick).IsVisible());
      EXPECT_EQ(Item(res::kIdcNetMac[0]).Text(), "0A");
    }
  }
  // A refusal followed by a port that is applied leaves no reason behind.
  Item(res::kIdcNetPort).SetText("0");
  Post(WM_SETUP_NET_PORT_SAVED);
  Apply();
  Item(res::kIdcNetPort).SetText("8080");
  Apply();
  EXPECT_EQ(Item(res::kIdcSettingsResult).Text(), "");
  EXPECT_EQ(Page.Record().TcpPort(), 8080);
}

TEST_F(NetworkPageTest, MacEditsAreReadAsHexAndWrittenBackInTwoDigits) {
  const char* typed[] = {"B", "b", "1f", "", "zz", "A"};
  for (int i = 0; i < 6; ++i) Item(res::kIdcNetMac[i]).SetText(typed[i]);
  Item(res::kIdcNetPort).SetText("23");
  Apply();
  EXPECT_EQ(Page.Record().Mac, (std::array<std::uint8_t, 6>{11, 11, 0x1F, 0, 0, 10}));
  EXPECT_EQ(Mac(), "0B 0B 1F 00 00 0A ");
}

TEST_F(NetworkPageTest, TicksAppearAsTheUnitConfirms) {
  Post(WM_SETUP_NET_PORT, "1700");
  Post(WM_SETUP_NET_IP_SAVED);
  Apply();
  EXPECT_EQ(Ticks(), std::vector<bool>(5, false));
  EXPECT_FALSE(Item(res::kIdcNetApply).IsEnabled());
  Post(WM_SETUP_NET_IP_SAVED);
  Post(WM_SETUP_NET_MASK_SAVED);
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, true, false, false}));
  Post(WM_SETUP_NET_GATEWAY_SAVED);
  EXPECT_FALSE(Item(res::kIdcNetApply).IsEnabled());
  Post(WM_SETUP_NET_PORT_SAVED);
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, true, true, true}));  // the MAC address is never saved
  EXPECT_TRUE(Item(res::kIdcNetApply).IsEnabled());
}

TEST_F(NetworkPageTest, EnterAndEscMoveTheFocus) {
  test::ExpectEnterAndEscMoveTheFocus(Page, Setup, res::kIdcNetPort);
}

}  // namespace
}  // namespace vq
