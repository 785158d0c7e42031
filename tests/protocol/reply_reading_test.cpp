#include "protocol/reply_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/reply_parser.h"



namespace {

using namespace vq::protocol;
using DK = DownloadRequestKind;
using SK = SetupRequestKind;
using M = ReplyMeaning;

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
    ReplyMeaning Meaning;
    unsigned Targets;
  };
  const Row rows[] = {
      {DK::ReadDN, M::DeviceName, kPage1 | kPage2},   {DK::ReadUN, M::UnitName, kPage1 | kPage2},
      {DK::ReadBV, M::BootVersion, kPage1},    {DK::ReadAV, M::AppVersion, kPage2},
      {DK::ReadRD, M::ReleaseDate, kPage2},
  };
  for (const Row& row : rows) {
    for (const char* body : {"VERIV-MX88", ""}) {
      const ReplyEffect effect = ReadDownloadReply(row.Kind, body);
      EXPECT_TRUE(effect.Acknowledged);
      EXPECT_EQ(effect.Meaning, row.Meaning);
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
    ReplyMeaning Meaning;
    unsigned Targets;
  };
  const std::vector<Row> rows = {
      {SK::ReadDN, "VERIV-MX88", true, M::DeviceName, kPage1},
      {SK::ReadUN, "", true, M::UnitName, kPage1},
      {SK::ReadBV, "1.05", true, M::BootVersion, kPage1},
      {SK::ReadAV, "1.02", true, M::AppVersion, kPage1},
      {SK::ReadFP, "2.1", true, M::FpgaVersion, kPage1},
      {SK::ReadRD, "2026/11/30", true, M::ReleaseDate, kPage1},
      {SK::ReadMC, "0012AB3C4D5E", true, M::MacAddress, kNetworkPage},
      {SK::ReadIP, "C0A80164", true, M::IpAddress, kNetworkPage},
      {SK::ReadSM, "FFFFFF00", true, M::SubnetMask, kNetworkPage},
      {SK::ReadDG, "C0A80101", true, M::Gateway, kNetworkPage},
      {SK::ReadPT, "1700", true, M::TcpPort, kNetworkPage},
      {SK::SaveIP, "DONE", true, M::IpSaved, kNetworkPage},
      {SK::SaveIP, "done", false, M::None, kNoPage},
      {SK::SaveSM, "DONE", true, M::MaskSaved, kNetworkPage},
      {SK::SaveDG, "DONE", true, M::GatewaySaved, kNetworkPage},
      {SK::SavePT, "DONE", true, M::PortSaved, kNetworkPage},
      {SK::SavePT, "OKAY", false, M::None, kNoPage},
      {SK::AppNET, "DONE", true, M::None, kNoPage},
      {SK::AppNET, "DONE ", false, M::None, kNoPage},
      {SK::SaveUN, "DONE", true, M::UnitNameSaved, kPage1},
      {SK::SaveUN, "Done", false, M::None, kNoPage},
      {SK::RawOutput, "DONE", false, M::None, kNoPage},
  };
  for (const Row& row : rows) {
    const ReplyEffect effect = ReadSetupReply(row.Kind, row.Body);
    const std::string what = std::to_string(static_cast<int>(row.Kind)) + " " + row.Body;
    EXPECT_EQ(effect.Acknowledged, row.Acknowledged) << what;
    EXPECT_EQ(effect.Meaning, row.Meaning) << what;
    EXPECT_EQ(effect.Targets, row.Targets) << what;
    EXPECT_FALSE(effect.UnitAnswered) << what;
    // Only reads carry their body on to a page.
    if (row.Meaning != M::None && row.Body != "DONE") {
      EXPECT_EQ(effect.Body, row.Body) << what;
    }
  }
}

TEST(SetupReplies, EitherTokenIdentifiesTheUnitWithoutAcknowledging) {
  for (const char* token : {"BOOTLOAD", "MATRIXAPP"}) {
    const ReplyEffect effect = ReadSetupReply(SK::Open, token);
    EXPECT_TRUE(effect.UnitAnswered) << token;
    // The mode is told apart all the same, for the tools that report it.
    EXPECT_EQ(effect.BootLoaderToken, std::string(token) == "BOOTLOAD") << token;
    EXPECT_FALSE(effect.Acknowledged) << token;
    EXPECT_FALSE(effect.JumpToRestart) << token;
  }
  EXPECT_FALSE(ReadSetupReply(SK::Open, "OKAY").UnitAnswered);
  EXPECT_FALSE(ReadSetupReply(SK::Open, "OKAY").BootLoaderToken.has_value());
}

}  // namespace
