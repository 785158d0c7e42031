/*
 * Checks what a completed reply means for the request that is waiting for it. The same word can be
 * right for one kind of request and wrong for another, so each reader takes the kind along with
 * the body and returns a ReplyEffect. Some download tests send raw text through the parser first,
 * while the others give the reader a body directly. Download and setup requests have separate
 * readers, which treat the opening tokens differently.
 */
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
  // A new parser for each call, so nothing is carried from one cut to the next. The effects hold
  // one entry for each completed reply, whether or not it acknowledged anything.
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

// DownFW, SaveAV and SaveRD wait for OKAY, the two jumps for DONE. Case and trailing blanks count,
// and a read such as ReadDN takes even an empty body.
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
      // A wrong word still gives one effect, just not an acknowledging one. The ASSERT also guards
      // the index on the next line.
      ASSERT_EQ(effects.size(), 1u) << c.Received;
      EXPECT_EQ(effects[0].Acknowledged, c.Acknowledged)
          << "kind " << static_cast<int>(c.Kind) << " " << c.Received << " cut at " << cut;
    }
  }
}

TEST(DownloadReplies, OpenRequestTokens) {
  // BOOTLOAD sets the token to true without acknowledging or asking for a jump. MATRIXAPP sets it
  // to false and asks for the jump to restart.
  ReplyEffect bootLoader = ReadDownloadReply(DK::Open, "BOOTLOAD");
  EXPECT_EQ(bootLoader.BootLoaderToken, std::optional<bool>(true));
  EXPECT_FALSE(bootLoader.JumpToRestart);
  EXPECT_FALSE(bootLoader.Acknowledged);

  ReplyEffect application = ReadDownloadReply(DK::Open, "MATRIXAPP");
  EXPECT_TRUE(application.JumpToRestart);
  EXPECT_EQ(application.BootLoaderToken, std::optional<bool>(false));

  for (const char* other : {"", "bootload", "BOOTLOAD ", "MATRIXAP", "OKAY"}) {
    // A near miss must equal a default effect, which leaves the token without a value: neither
    // mode is assumed.
    EXPECT_EQ(ReadDownloadReply(DK::Open, other), ReplyEffect{}) << other;
  }
}

TEST(DownloadReplies, IdentityBodiesAreCarriedOn) {
  struct Row {
    DK Kind;
    ReplyMeaning Meaning;
  };
  const Row rows[] = {
      {DK::ReadDN, M::DeviceName}, {DK::ReadUN, M::UnitName},       {DK::ReadBV, M::BootVersion},
      {DK::ReadAV, M::AppVersion}, {DK::ReadRD, M::ReleaseDate},
  };
  for (const Row& row : rows) {
    // The empty body stands for a unit with nothing stored; it still acknowledges the read and is
    // passed on as it is.
    for (const char* body : {"VERIV-MX88", ""}) {
      const ReplyEffect effect = ReadDownloadReply(row.Kind, body);
      EXPECT_TRUE(effect.Acknowledged);
      EXPECT_EQ(effect.Meaning, row.Meaning);
      EXPECT_EQ(effect.Body, body);
    }
  }
}

TEST(DownloadReplies, SameReplyTwiceActsTwice) {
  // The cut at 3 splits the text into (OK and AY)(OKAY), so the first reply spans two pieces. The
  // reader holds no memory of a reply already seen, and both count.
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
  };
  // Reads accept whatever body arrives and pass it on undecoded: the port stays the text 1700
  // here. Saves need the exact word DONE and otherwise yield neither acknowledgement nor meaning.
  // AppNET can be acknowledged yet has no meaning of its own, and RawOutput does not react even to
  // DONE.
  const std::vector<Row> rows = {
      {SK::ReadDN, "VERIV-MX88", true, M::DeviceName},
      {SK::ReadUN, "", true, M::UnitName},
      {SK::ReadBV, "1.05", true, M::BootVersion},
      {SK::ReadAV, "1.02", true, M::AppVersion},
      {SK::ReadFP, "2.1", true, M::FpgaVersion},
      {SK::ReadRD, "2026/11/30", true, M::ReleaseDate},
      {SK::ReadMC, "0012AB3C4D5E", true, M::MacAddress},
      {SK::ReadIP, "C0A80164", true, M::IpAddress},
      {SK::ReadSM, "FFFFFF00", true, M::SubnetMask},
      {SK::ReadDG, "C0A80101", true, M::Gateway},
      {SK::ReadPT, "1700", true, M::TcpPort},
      {SK::SaveIP, "DONE", true, M::IpSaved},
      {SK::SaveIP, "done", false, M::None},
      {SK::SaveSM, "DONE", true, M::MaskSaved},
      {SK::SaveDG, "DONE", true, M::GatewaySaved},
      {SK::SavePT, "DONE", true, M::PortSaved},
      {SK::SavePT, "OKAY", false, M::None},
      {SK::AppNET, "DONE", true, M::None},
      {SK::AppNET, "DONE ", false, M::None},
      {SK::SaveUN, "DONE", true, M::UnitNameSaved},
      {SK::SaveUN, "Done", false, M::None},
      {SK::RawOutput, "DONE", false, M::None},
  };
  for (const Row& row : rows) {
    const ReplyEffect effect = ReadSetupReply(row.Kind, row.Body);
    const std::string what = std::to_string(static_cast<int>(row.Kind)) + " " + row.Body;
    EXPECT_EQ(effect.Acknowledged, row.Acknowledged) << what;
    EXPECT_EQ(effect.Meaning, row.Meaning) << what;
    // None of these kinds is the open request, and a reply to them does not count as the unit
    // identifying itself.
    EXPECT_FALSE(effect.UnitAnswered) << what;
    // Only reads carry their body on to a page.
    if (row.Meaning != M::None && row.Body != "DONE") {
      // The condition above leaves out the saves, whose body is the word DONE, and the rows
      // without a meaning.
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
    // Here either token just shows that a unit is there. Unlike on the download side, MATRIXAPP
    // does not ask for a jump, so setup can go on with the application running.
    EXPECT_FALSE(effect.Acknowledged) << token;
    EXPECT_FALSE(effect.JumpToRestart) << token;
  }
  EXPECT_FALSE(ReadSetupReply(SK::Open, "OKAY").UnitAnswered);
  // An unknown word leaves the token empty, which is different from false, the value for
  // MATRIXAPP.
  EXPECT_FALSE(ReadSetupReply(SK::Open, "OKAY").BootLoaderToken.has_value());
}

}  // namespace
