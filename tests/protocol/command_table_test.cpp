/*
 * Checks the text of the requests sent to the unit and the hex forms used inside them. Requests
 * are a bracketed six-letter word, with an argument between < and > where one is needed. What
 * cannot be sent properly comes back as an empty text from the plain builders and as nullopt from
 * those that take an argument, so a caller has to check before sending.
 */
#include "protocol/command_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "protocol/hex_codec.h"

namespace {

using namespace vq::protocol;

TEST(CommandTable, OpenRequestByLink) {
  EXPECT_EQ(OpenRequest(LinkType::Usb), "(OpenUB)");
  EXPECT_EQ(OpenRequest(LinkType::TcpIp), "(OpenIP)");
  EXPECT_EQ(OpenRequest(LinkType::Rs232), "(OpenRS)");
}

TEST(CommandTable, RequestsWithoutArgument) {
  struct Row {
    std::string_view Got;
    std::string_view Want;
  };
  const Row rows[] = {
      {DownloadRequest(DownloadRequestKind::ReadDN), "(ReadDN)"},
      {DownloadRequest(DownloadRequestKind::DownFW), "(DownFW)"},
      {DownloadRequest(DownloadRequestKind::JumpAP), "(JumpAP)"},
      {DownloadRequest(DownloadRequestKind::JUMPBP), "(JUMPBP)"},
      {SetupRequest(SetupRequestKind::ReadRD), "(ReadRD)"},
      {SetupRequest(SetupRequestKind::ReadMC), "(ReadMC)"},
      {SetupRequest(SetupRequestKind::ReadPT), "(ReadPT)"},
      {SetupRequest(SetupRequestKind::AppNET), "(AppNET)"},
      {SetupRequest(SetupRequestKind::ReadFP), "(ReadFP)"},
      // Kinds that need an argument, and raw modes, have no plain request.
      {SetupRequest(SetupRequestKind::SaveIP), ""},
      // The open request depends on the link: never a silent USB form.
      {DownloadRequest(DownloadRequestKind::Open), ""},
      {SetupRequest(SetupRequestKind::Open), ""},
      {SetupRequest(SetupRequestKind::SaveUN), ""},
      {SetupRequest(SetupRequestKind::RawSystem), ""},
  };
  for (const Row& row : rows) EXPECT_EQ(row.Got, row.Want);
}

TEST(CommandTable, FormattedRequestsKeepToTheirBuffers) {
  EXPECT_EQ(SaveVersionRequest("1.02"), "(SaveAV<1.02>)");
  EXPECT_EQ(SaveDateRequest("2026/11/30"), "(SaveRD<2026/11/30>)");
  // 25 characters fit the download side, 26 do not.
  EXPECT_EQ(SaveDateRequest(std::string(15, '9'))->size(), 25u);
  // Brackets, word and angle signs take 10 characters, so 15 digits make 25 and 16 make 26. A
  // request that is too long is refused whole, not cut short; the setup side does the same with 39
  // and 40.
  EXPECT_EQ(SaveDateRequest(std::string(16, '9')), std::nullopt);
  // 49 fit the setup side, 50 do not.
  EXPECT_EQ(FormatRequest("SaveUN", std::string(39, 'n'), kSetupRequestMax)->size(), 49u);
  EXPECT_EQ(FormatRequest("SaveUN", std::string(40, 'n'), kSetupRequestMax), std::nullopt);
}

TEST(CommandTable, UnitNames) {
  // Sixteen characters is the longest name, and the request then has 10 + 16 = 26, one more than
  // the download side would take.
  const auto longest = SaveUnitNameRequest("ABCDEFGHIJKLMNOP");
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(*longest, "(SaveUN<ABCDEFGHIJKLMNOP>)");
  EXPECT_EQ(longest->size(), 26u);
  // An empty name is valid and still sends its angle signs.
  EXPECT_EQ(SaveUnitNameRequest(""), "(SaveUN<>)");
  EXPECT_EQ(SaveUnitNameRequest("Studio A/2 #1"), "(SaveUN<Studio A/2 #1>)");
  // Framing characters would let the unit read a different request; such names never go out.
  for (const char* name : {"Stu(dio", "Studio)", "<Studio", "Stu>dio", "(SaveUN<x>)"}) {
    EXPECT_FALSE(IsValidUnitName(name)) << name;
    EXPECT_EQ(SaveUnitNameRequest(name), std::nullopt) << name;
  }
  // Seventeen characters would make 27 and fit the setup buffer, so it is the limit on the name
  // itself that refuses this one.
  EXPECT_EQ(SaveUnitNameRequest("ABCDEFGHIJKLMNOPQ"), std::nullopt);
}

TEST(HexCodec, AddressesAndPorts) {
  EXPECT_EQ(AddressToHex({10, 0, 0, 2}), "0A000002");
  // Two upper-case digits for each part, in order: 192 is C0, 168 is A8, 1 is 01 and 100 is 64.
  EXPECT_EQ(AddressToHex({192, 168, 1, 100}), "C0A80164");
  EXPECT_EQ(SaveAddressRequest(SetupRequestKind::SaveIP, {10, 0, 0, 2}), "(SaveIP<0A000002>)");
  EXPECT_EQ(SaveAddressRequest(SetupRequestKind::SaveSM, {255, 255, 255, 0}), "(SaveSM<FFFFFF00>)");
  EXPECT_EQ(SaveAddressRequest(SetupRequestKind::SaveDG, {192, 168, 1, 1}), "(SaveDG<C0A80101>)");
  // SavePT carries a port, so it is no address request even with a good address.
  EXPECT_EQ(SaveAddressRequest(SetupRequestKind::SavePT, {1, 2, 3, 4}), std::nullopt);

  struct PortRow {
    std::uint16_t Port;
    const char* Hex;
  };
  // Ports are written low byte first: 8080 is 0x1F90 and becomes 901F. 0 and 65535 read the same
  // either way, so the other rows are what fix the order.
  for (const PortRow& row : {PortRow{8080, "901F"}, PortRow{23, "1700"}, PortRow{5000, "8813"},
                             PortRow{0, "0000"}, PortRow{65535, "FFFF"}, PortRow{1, "0100"}}) {
    EXPECT_EQ(PortToHex(row.Port), row.Hex);
    EXPECT_EQ(PortFromHex(row.Hex), row.Port) << row.Hex;
  }
  EXPECT_EQ(SavePortRequest(8080), "(SavePT<901F>)");
  EXPECT_EQ(AddressFromHex("C0A80164"), (Address{192, 168, 1, 100}));
}

TEST(HexCodec, HexTextToBytes) {
  std::array<std::uint8_t, 6> mac{};
  // Upper and lower case digits may be mixed. The result is true because the text fills all six
  // bytes.
  EXPECT_TRUE(HexTextToBytes("0012ab3C4D5E", mac));
  EXPECT_EQ(mac, (std::array<std::uint8_t, 6>{0x00, 0x12, 0xAB, 0x3C, 0x4D, 0x5E}));

  // One character gives the first byte its value alone.
  for (const char* one : {"B", "b"}) {
    std::array<std::uint8_t, 1> byte{};
    HexTextToBytes(one, byte);
    EXPECT_EQ(byte[0], 11) << one;
  }
  std::array<std::uint8_t, 2> two{0x77, 0x77};
  // The single digit sets the first byte to 7, not 0x70, and the second keeps its 0x77.
  HexTextToBytes("7", two);
  EXPECT_EQ(two, (std::array<std::uint8_t, 2>{7, 0x77}));

  // Non-digits count as 0.
  std::array<std::uint8_t, 2> odd{};
  // G1 reads as 0 and 1, giving 0x01, and zZ gives 0x00. The result is still true, so it tells
  // about length and not about valid digits.
  EXPECT_TRUE(HexTextToBytes("G1zZ", odd));
  EXPECT_EQ(odd, (std::array<std::uint8_t, 2>{0x01, 0x00}));

  // A short text is never read past its end: what is missing counts as 0.
  std::array<std::uint8_t, 4> address{9, 9, 9, 9};
  // C0 is complete, A is paired with a 0 to give A0, and the last two bytes are overwritten with
  // 0. Unlike the one-character text, this leaves no old value behind.
  EXPECT_FALSE(HexTextToBytes("C0A", address));
  EXPECT_EQ(address, (std::array<std::uint8_t, 4>{0xC0, 0xA0, 0, 0}));
}

}  // namespace
