/*
 * Describes the settings pages as data: each function builds its dialog template on the first
 * call, keeps it in a local static and returns a reference to that one object from then on.
 * Positions are worked out by hand, so moving a control means checking its neighbours and the box
 * around it. Ids other than -1 need to be unique within one page only: 1010 is the link field both
 * of the input page and of the HDMI side of the output page.
 */
#include "res/settings_templates.h"

#include <string>

namespace vq::res {

namespace {

using ui::ControlKind;
namespace cs = ui::cs;

// The pages of page 2's tabs fill its display area; the sub pages fill the hosts' display area above
// their port tabs.
constexpr int kPageWidth = 282;
constexpr int kPageHeight = 204;
constexpr int kSubWidth = 279;
// Of the host's height, 204 - 188 = 16 units stay free for the row of port tabs.
constexpr int kSubHeight = 188;

// The status fields only show what the unit reported: the keyboard never changes them.
constexpr std::uint32_t kShownField = cs::ReadOnly | cs::AutoHScroll;

// The tab control covers the whole host, so its size and the host's must change together. It has
// the same id as the tab control of page 2, so it has to be looked up through the host and not
// through the page that holds the host.
ui::DialogTemplate PortTabHost(int id) {
  return {.Id = id,
          .Width = 283,
          .Height = 204,
          .Style = ui::ds::Child,
          .Controls = {{ControlKind::Tab, kIdcSettingsTab, "", {0, 0, 283, 204}, cs::TabsBottom}}};
}

}  // namespace

const ui::DialogTemplate& SetupInputMainTemplate() {
  static const ui::DialogTemplate t = PortTabHost(kIddSetupInputMain);
  return t;
}

const ui::DialogTemplate& SetupOutputMainTemplate() {
  static const ui::DialogTemplate t = PortTabHost(kIddSetupOutputMain);
  return t;
}

const ui::DialogTemplate& SetupInputSubTemplate() {
  // Only the first radio button carries cs::Group: it opens the group that the two after it belong
  // to. The EDID list's height of 120 includes its dropped list, which is why it runs past the box
  // that ends at y 46.
  static const ui::DialogTemplate t{
      .Id = kIddSetupInputSub,
      .Width = kSubWidth,
      .Height = kSubHeight,
      .Style = ui::ds::Child,
      .Controls = {
          {ControlKind::GroupBox, kIdcInputEdidTitle, "Input 01 EDID", {5, 2, 269, 44}},
          {ControlKind::RadioButton, kIdcInputDefault, "Default", {12, 13, 44, 10}, cs::Group},
          {ControlKind::RadioButton, kIdcInputCopyHdmi, "Copy from HDMI", {60, 13, 68, 10}},
          {ControlKind::RadioButton, kIdcInputCopyCat, "Copy from CAT5e/6", {132, 13, 80, 10}},
          {ControlKind::ComboBox, kIdcInputEdidList, "", {12, 27, 196, 120}, cs::VScroll},
          {ControlKind::PushButton, kIdcInputSet, "Set", {216, 26, 50, 14}},
          {ControlKind::GroupBox, kIdcInputStatusTitle, "Input 01 Status", {5, 49, 269, 31}},
          {ControlKind::Static, -1, "Link : ", {12, 63, 22, 8}},
          {ControlKind::Edit, kIdcInputLink, "", {35, 61, 28, 12}, kShownField},
          {ControlKind::Static, -1, "HDCP :", {71, 63, 24, 8}},
          {ControlKind::Edit, kIdcInputHdcp, "", {96, 61, 28, 12}, kShownField},
          {ControlKind::Static, -1, "Video :", {132, 63, 26, 8}},
          {ControlKind::Edit, kIdcInputVideo, "", {159, 61, 28, 12}, kShownField},
          {ControlKind::PushButton, kIdcInputUpdate, "Update", {216, 60, 50, 14}},
          {ControlKind::MultiEdit, kIdcInputConsole, "", {5, 84, 269, 88}, cs::VScroll},
          {ControlKind::Static, kIdcSettingsResult, "", {5, 176, 150, 9}},
      }};
  return t;
}

const ui::DialogTemplate& SetupOutputSubTemplate() {
  static const ui::DialogTemplate t = [] {
    ui::DialogTemplate d{.Id = kIddSetupOutputSub, .Width = kSubWidth, .Height = kSubHeight,
                         .Style = ui::ds::Child};
    auto& c = d.Controls;
    c.push_back({ControlKind::GroupBox, kIdcOutputInputTitle, " Output 01 - Selected Input ", {5, 2, 269, 31}});
    static const char* const kButtons[] = {" 01 ", " 02 ", " 03", " 04", " 05", " 06", " 07", " 08"};
    // Button k stands for input k + 1 and has id 1061 + k, so k = 7 gives 1068 for input 8. The
    // next id, 1069, belongs to the setting title, so a ninth button would clash with it. The
    // eighth button starts at 12 + 32 * 7 = 236 and ends at 264, inside the box that ends at 274.
    for (int k = 0; k < 8; ++k) {
      c.push_back({ControlKind::PushButton, kIdcOutputInput1 + k, kButtons[k], {12 + 32 * k, 14, 28, 14}});
    }
    c.push_back({ControlKind::GroupBox, kIdcOutputSettingTitle, "Output 01 Setting", {5, 36, 269, 31}});
    c.push_back({ControlKind::Static, -1, "DBG : ", {12, 50, 22, 8}});
    c.push_back({ControlKind::ComboBox, kIdcOutputDbg, "", {35, 48, 36, 40}});
    c.push_back({ControlKind::Static, -1, "CATPWR : ", {80, 50, 36, 8}});
    c.push_back({ControlKind::ComboBox, kIdcOutputCatPower, "", {117, 48, 36, 40}});
    c.push_back({ControlKind::Static, -1, "Video Mode : ", {162, 50, 46, 8}});
    c.push_back({ControlKind::ComboBox, kIdcOutputVideoMode, "", {209, 48, 58, 50}});
    // The two connectors side by side, their fields in the same order.
    struct Side {
      int Title;
      const char* Text;
      int X;
      // Must keep the order of kLabels below: the row number picks both the label and the field
      // id.
      int Fields[5];  // display, HPD, DDC, link, HDCP
    };
    // With a width of 132 the left box runs from 5 to 137 and the right one from 142 to 274, level
    // with the edges of the boxes above.
    const Side sides[] = {
        {kIdcOutputHdmiTitle, "HDMI Output 01 Status", 5,
         {kIdcOutputHdmiDisplay, kIdcOutputHdmiHpd, kIdcOutputHdmiDdc, kIdcOutputHdmiLink, kIdcOutputHdmiHdcp}},
        {kIdcOutputCatTitle, "CAT5e/6 Output 01 Status", 142,
         {kIdcOutputCatDisplay, kIdcOutputCatHpd, kIdcOutputCatDdc, kIdcOutputCatLink, kIdcOutputCatHdcp}},
    };
    static const char* const kLabels[] = {"Display :", "HPD :", "DDC :", "Link :", "HDCP :"};
    for (const auto& side : sides) {
      c.push_back({ControlKind::GroupBox, side.Title, side.Text, {side.X, 70, 132, 84}});
      for (int row = 0; row < 5; ++row) {
        // Fields start at y 82, 96, 110, 124 and 138; the last one ends at 150, inside the box
        // that ends at 154.
        const int y = 82 + 14 * row;
        c.push_back({ControlKind::Static, -1, kLabels[row], {side.X + 7, y + 2, 36, 8}});
        c.push_back({ControlKind::Edit, side.Fields[row], "", {side.X + 46, y, 78, 12}, kShownField});
      }
    }
    c.push_back({ControlKind::PushButton, kIdcOutputUpdate, "Update", {224, 158, 50, 14}});
    c.push_back({ControlKind::Static, kIdcSettingsResult, "", {5, 161, 150, 9}});
    c.push_back({ControlKind::MultiEdit, kIdcOutputLog, "", {5, 176, 40, 10},
                 cs::Hidden | cs::Disabled | cs::VScroll});
    return d;
  }();
  return t;
}

const ui::DialogTemplate& SetupSystemMainTemplate() {
  // Ids are reused here too: 1036 is the power list on this page and the EDID list on the input
  // page. The labels of the upper box are right-aligned and end at x 97, 4 units before their
  // lists.
  static const ui::DialogTemplate t{
      .Id = kIddSetupSystemMain,
      .Width = kPageWidth,
      .Height = kPageHeight,
      .Style = ui::ds::Child,
      .Controls = {
          {ControlKind::GroupBox, -1, "System Setting", {7, 7, 268, 64}},
          {ControlKind::Static, -1, "Power :", {17, 22, 80, 8}, cs::Right},
          {ControlKind::ComboBox, kIdcSystemPower, "", {101, 20, 60, 40}},
          {ControlKind::Static, -1, "Front Panel Button :", {17, 38, 80, 8}, cs::Right},
          {ControlKind::ComboBox, kIdcSystemFrontPanel, "", {101, 36, 60, 40}},
          {ControlKind::Static, -1, "Control IR Source :", {17, 54, 80, 8}, cs::Right},
          {ControlKind::ComboBox, kIdcSystemIrSource, "", {101, 52, 60, 40}},
          {ControlKind::GroupBox, -1, "Factory Default", {7, 78, 268, 36}},
          {ControlKind::Static, -1, "Default EDID : ", {17, 94, 54, 8}},
          {ControlKind::ComboBox, kIdcSystemDefaultEdid, "", {72, 92, 136, 120}, cs::VScroll},
          {ControlKind::PushButton, kIdcSystemSet, "Set", {216, 91, 50, 14}},
          {ControlKind::Static, kIdcSettingsResult, "", {7, 122, 200, 9}},
      }};
  return t;
}

const ui::DialogTemplate& SetupTcpIpTemplate() {
  static const ui::DialogTemplate t = [] {
    ui::DialogTemplate d{.Id = kIddSetupTcpIp, .Width = kPageWidth, .Height = kPageHeight,
                         .Style = ui::ds::Child};
    auto& c = d.Controls;
    c.push_back({ControlKind::GroupBox, -1, "Network Setting", {7, 7, 268, 112}});
    c.push_back({ControlKind::Static, -1, "MAC Address :", {17, 24, 64, 8}, cs::Right});
    for (int i = 0; i < 6; ++i) {
      // The ids come from a table because they are not consecutive: 1050 follows 1048, so adding i
      // to the first id would go wrong from the fourth box on. The sixth box ends at 85 + 18 * 5 +
      // 14 = 189, level with the address fields below.
      c.push_back({ControlKind::Edit, kIdcNetMac[i], "", {85 + 18 * i, 22, 14, 12}, cs::Disabled, 0, 0, 2});
    }
    // Each value has its tick to its right, shown once the unit has confirmed it.
    constexpr int kTickX = 197;
    // Width and height are 0, so the tick shows at its picture's own size.
    c.push_back({ControlKind::Picture, kIdcNetMacTick, "", {kTickX, 21, 0, 0}, cs::Hidden, kIdbTick});
    const struct {
      const char* Label;
      int Id;
      int Tick;
    } rows[] = {{"Host IP Addess :", kIdcNetIp, kIdcNetIpTick},
                {"Subnet Mask : ", kIdcNetMask, kIdcNetMaskTick},
                {"Router IP Addess:", kIdcNetGateway, kIdcNetGatewayTick}};
    // y moves down 18 per row: 40, 58 and 76 for the addresses, which leaves 94 for the port row
    // after the loop. One more entry in rows would put the port field at 112 to 124, past the box
    // that ends at 119.
    int y = 40;
    for (const auto& row : rows) {
      c.push_back({ControlKind::Static, -1, row.Label, {17, y + 2, 64, 8}, cs::Right});
      c.push_back({ControlKind::IpAddress, row.Id, "", {85, y, 104, 12}});
      c.push_back({ControlKind::Picture, row.Tick, "", {kTickX, y - 1, 0, 0}, cs::Hidden, kIdbTick});
      y += 18;
    }
    c.push_back({ControlKind::Static, -1, "TCP Port :", {17, y + 2, 64, 8}, cs::Right});
    c.push_back({ControlKind::Edit, kIdcNetPort, "", {85, y, 40, 12}, cs::AutoHScroll});
    c.push_back({ControlKind::Picture, kIdcNetPortTick, "", {kTickX, y - 1, 0, 0}, cs::Hidden, kIdbTick});
    c.push_back({ControlKind::PushButton, kIdcNetApply, "Apply", {216, 126, 59, 14}, cs::Disabled});
    // Beside "Apply": why a value was not applied.
    c.push_back({ControlKind::Static, kIdcSettingsResult, "", {7, 129, 200, 9}});
    return d;
  }();
  return t;
}

}  // namespace vq::res
