#include "protocol/reply_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/reply_parser.h"
#include "shell/messages.h"


// The protocol names the messages a reply makes a wizard post without depending on the shell; the
// numbers must stay the ones the windows use.
static_assert(vq::protocol::WM_DEV_NAME == vq::WM_DEV_NAME);
static_assert(vq::protocol::WM_DEV_UNIT_NAME == vq::WM_DEV_UNIT_NAME);
static_assert(vq::protocol::WM_DEV_BOOT_VERSION == vq::WM_DEV_BOOT_VERSION);
static_assert(vq::protocol::WM_DEV_APP_VERSION == vq::WM_DEV_APP_VERSION);
static_assert(vq::protocol::WM_DEV_RELEASE_DATE == vq::WM_DEV_RELEASE_DATE);
static_assert(vq::protocol::WM_SETUP_UNIT_NAME_SAVED == vq::WM_SETUP_UNIT_NAME_SAVED);
static_assert(vq::protocol::WM_DEV_FPGA_VERSION == vq::WM_DEV_FPGA_VERSION);
static_assert(vq::protocol::WM_SETUP_NET_MAC == vq::WM_SETUP_NET_MAC);
static_assert(vq::protocol::WM_SETUP_NET_IP == vq::WM_SETUP_NET_IP);
static_assert(vq::protocol::WM_SETUP_NET_MASK == vq::WM_SETUP_NET_MASK);
static_assert(vq::protocol::WM_SETUP_NET_GATEWAY == vq::WM_SETUP_NET_GATEWAY);
static_assert(vq::protocol::WM_SETUP_NET_PORT == vq::WM_SETUP_NET_PORT);
static_assert(vq::protocol::WM_SETUP_NET_IP_SAVED == vq::WM_SETUP_NET_IP_SAVED);
static_assert(vq::protocol::WM_SETUP_NET_MASK_SAVED == vq::WM_SETUP_NET_MASK_SAVED);
static_assert(vq::protocol::WM_SETUP_NET_GATEWAY_SAVED == vq::WM_SETUP_NET_GATEWAY_SAVED);
static_assert(vq::protocol::WM_SETUP_NET_PORT_SAVED == vq::WM_SETUP_NET_PORT_SAVED);

namespace {

using namespace vq::protocol;
using DK = DownloadRequestKind;
using SK = SetupRequestKind;

// Received text through the parser, every completed reply read by the kind; the effects in order.
template <typename Kind, typename Reader>
std::vector<ReplyEffect> Receive(Kind kind, const std::string& received, std::size_t cut, Reader read) {
  ReplyParser parser;
  std::vector<ReplyEffect> effects;
  for (const std::string& piece : {received.substr(0, cut), received.substr(cut)}) {
    for (char byte : piece) {
      if (parser.Feed(byte)) effects.push_back(read(kind, parser.Body()));
    }
  }
  return effects;
}

struct AckCase {
  DK Kind;
  std::string Received;
  bool Acknowledged;
};

TEST(DownloadReplies, AcknowledgementWordsAreExact) {
  const std::vector<AckCase> cases = {
      {DK::DownFW, "xy(OKAY)", true},   {DK::DownFW, "(OK(OKAY)", true},
      {DK::DownFW, "(okay)", false},    {DK::DownFW, "(OKAY )", false},
      {DK::SaveAV, "(OKAY)", true},     {DK::SaveAV, "(okay)", false},
      {DK::SaveAV, "(OKAY )", false},   {DK::SaveAV, "(DONE)", false},
      {DK::SaveRD, "(OKAY)", true},     {DK::SaveRD, "(okay)", false},
      {DK::SaveRD, "(OKAY )", false},   {DK::JumpAP, "(DONE)", true},
      {DK::JumpAP, "(OKAY)", false},    {DK::JUMPBP, "(DONE)", true},
      {DK::JUMPBP, "(done)", false},    {DK::ReadDN, "()", true},
  };
  for (const AckCase& c : cases) {
    for (std::size_t cut = 0; cut <= c.Received.size(); ++cut) {
      const auto effects = Receive(c.Kind, c.Received, cut, ReadDownloadReply);
      ASSERT_EQ(effects.size(), 1u) << c.Received;
      EXPECT_EQ(effects[0].Acknowledged, c.Acknowledged)
          << "kind " << static_cast<int>(c.Kind) << " " << c.Received << " cut at " << cut;
    }
  }
}

TEST(DownloadReplies, OpenRequestTokens) {
  ReplyEffect bootLoader = ReadDownloadReply(DK::Open, "BOOTLOAD");
  EXPECT_EQ(bootLoader.BootLoaderToken, std::optional<bool>(true));
  EXPECT_FALSE(bootLoader.JumpToRestart);
  EXPECT_FALSE(bootLoader.Acknowledged);

  ReplyEffect application = ReadDownloadReply(DK::Open, "MATRIXAPP");
  EXPECT_TRUE(application.JumpToRestart);
  EXPECT_EQ(application.BootLoaderToken, std::optional<bool>(false));

  for (const char* other : {"", "bootload", "BOOTLOAD ", "MATRIXAP", "OKAY"}) {
    EXPECT_EQ(ReadDownloadReply(DK::Open, other), ReplyEffect{}) << other;
  }
}

TEST(DownloadReplies, IdentityBodiesGoToTheirPages) {
  struct Row {
    DK Kind;
    ReplyMessage Message;
    unsigned Targets;
  };
  const Row rows[] = {
      {DK::ReadDN, WM_DEV_NAME, kPage1 | kPage2},   {DK::ReadUN, WM_DEV_UNIT_NAME, kPage1 | kPage2},
      {DK::ReadBV, WM_DEV_BOOT_VERSION, kPage1},    {DK::ReadAV, WM_DEV_APP_VERSION, kPage2},
      {DK::ReadRD, WM_DEV_RELEASE_DATE, kPage2},
  };
  for (const Row& row : rows) {
    for (const char* body : {"VERIV-MX88", ""}) {
      const ReplyEffect effect = ReadDownloadReply(row.Kind, body);
      EXPECT_TRUE(effect.Acknowledged);
      EXPECT_EQ(effect.Message, row.Message);
      EXPECT_EQ(effect.Targets, row.Targets);
      EXPECT_EQ(effect.Body, body);
    }
  }
}

TEST(DownloadReplies, SameReplyTwiceActsTwice) {
  const auto effects = Receive(DK::DownFW, std::string("(OKAY)(OKAY)"), 3, ReadDownloadReply);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_TRUE(effects[0].Acknowledged);
  EXPECT_TRUE(effects[1].Acknowledged);
}

TEST(SetupReplies, ReadsAndSaves) {
  struct Row {
    SK Kind;
    std::string Body;
    bool Acknowledged;
    ReplyMessage Message;
    unsigned Targets;
  };
  const std::vector<Row> rows = {
      {SK::ReadDN, "VERIV-MX88", true, WM_DEV_NAME, kPage1},
      {SK::ReadUN, "", true, WM_DEV_UNIT_NAME, kPage1},
      {SK::ReadBV, "1.05", true, WM_DEV_BOOT_VERSION, kPage1},
      {SK::ReadAV, "1.02", true, WM_DEV_APP_VERSION, kPage1},
      {SK::ReadFP, "2.1", true, WM_DEV_FPGA_VERSION, kPage1},
      {SK::ReadRD, "2026/11/30", true, WM_DEV_RELEASE_DATE, kPage1},
      {SK::ReadMC, "0012AB3C4D5E", true, WM_SETUP_NET_MAC, kNetworkPage},
      {SK::ReadIP, "C0A80164", true, WM_SETUP_NET_IP, kNetworkPage},
      {SK::ReadSM, "FFFFFF00", true, WM_SETUP_NET_MASK, kNetworkPage},
      {SK::ReadDG, "C0A80101", true, WM_SETUP_NET_GATEWAY, kNetworkPage},
      {SK::ReadPT, "1700", true, WM_SETUP_NET_PORT, kNetworkPage},
      {SK::SaveIP, "DONE", true, WM_SETUP_NET_IP_SAVED, kNetworkPage},
      {SK::SaveIP, "done", false, WM_NONE, kNoPage},
      {SK::SaveSM, "DONE", true, WM_SETUP_NET_MASK_SAVED, kNetworkPage},
      {SK::SaveDG, "DONE", true, WM_SETUP_NET_GATEWAY_SAVED, kNetworkPage},
      {SK::SavePT, "DONE", true, WM_SETUP_NET_PORT_SAVED, kNetworkPage},
      {SK::SavePT, "OKAY", false, WM_NONE, kNoPage},
      {SK::AppNET, "DONE", true, WM_NONE, kNoPage},
      {SK::AppNET, "DONE ", false, WM_NONE, kNoPage},
      {SK::SaveUN, "DONE", true, WM_SETUP_UNIT_NAME_SAVED, kPage1},
      {SK::SaveUN, "Done", false, WM_NONE, kNoPage},
      {SK::RawOutput, "DONE", false, WM_NONE, kNoPage},
  };
  for (const Row& row : rows) {
    const ReplyEffect effect = ReadSetupReply(row.Kind, row.Body);
    const std::string what = std::to_string(static_cast<int>(row.Kind)) + " " + row.Body;
    EXPECT_EQ(effect.Acknowledged, row.Acknowledged) << what;
    EXPECT_EQ(effect.Message, row.Message) << what;
    EXPECT_EQ(effect.Targets, row.Targets) << what;
    EXPECT_FALSE(effect.UnitAnswered) << what;
    // Only reads carry their body on to a page.
    if (row.Message != WM_NONE && row.Body != "DONE") {
      EXPECT_EQ(effect.Body, row.Body) << what;
    }
  }
}

TEST(SetupReplies, EitherTokenIdentifiesTheUnitWithoutAcknowledging) {
  for (const char* token : {"BOOTLOAD", "MATRIXAPP"}) {
    const ReplyEffect effect = ReadSetupReply(SK::Open, token);
    EXPECT_TRUE(effect.UnitAnswered) << token;
    EXPECT_FALSE(effect.Acknowledged) << token;
    EXPECT_FALSE(effect.JumpToRestart) << token;
  }
  EXPECT_FALSE(ReadSetupReply(SK::Open, "OKAY").UnitAnswered);
}

}  // namespace
