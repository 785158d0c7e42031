/*
 * Feeds received characters to the reply parser one at a time and collects the body of each
 * completed reply. One table of inputs is run whole, then cut at every offset and at every pair of
 * offsets, since the parser has to carry a half-read reply from one delivery to the next. The last
 * test checks that Reset drops such a half reply.
 */
#include "protocol/reply_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vq::protocol::ReplyParser;

std::vector<std::string> FeedPieces(ReplyParser& parser, const std::vector<std::string>& pieces) {
  std::vector<std::string> bodies;
  for (const std::string& piece : pieces) {
    for (char byte : piece) {
      // Feed returns true on the character that completes a reply. The body is copied at once,
      // before the next character can change it.
      if (parser.Feed(byte)) bodies.emplace_back(parser.Body());
    }
  }
  return bodies;
}

struct ParserCase {
  const char* Name;
  std::string Received;
  std::vector<std::string> Bodies;
};

// Must stay above the table, which uses it while being built; globals in one file are initialised
// in order of definition.
const std::string kSixty(60, 'x');

// A body stops growing at 39 characters, but its closing bracket still ends the reply, so the next
// one is read normally.
const std::vector<ParserCase> kParserCases = {
    {"plain", "(OKAY)", {"OKAY"}},
    {"bytes before the opening", "xy(OKAY)", {"OKAY"}},
    {"second opening restarts the body", "(OK(OKAY)", {"OKAY"}},
    {"closing while idle", ")", {}},
    {"closing while idle then a reply", "))(DONE)", {"DONE"}},
    {"empty reply", "()", {""}},
    {"lower case is a body like any other", "(okay)", {"okay"}},
    {"trailing blank kept", "(OKAY )", {"OKAY "}},
    {"long body keeps 39 characters", "(" + kSixty + ")", {std::string(39, 'x')}},
    {"long body then a normal reply", "(" + kSixty + ")(DONE)", {std::string(39, 'x'), "DONE"}},
    {"two replies in one piece", "(OKAY)(DONE)", {"OKAY", "DONE"}},
    {"noise between replies", "(BOOTLOAD)\r\n~(MATRIXAPP)", {"BOOTLOAD", "MATRIXAPP"}},
    {"unfinished reply", "(OKAY", {}},
};

TEST(ReplyParser, EveryCaseWhole) {
  for (const ParserCase& c : kParserCases) {
    ReplyParser parser;
    EXPECT_EQ(FeedPieces(parser, {c.Received}), c.Bodies) << c.Name;
  }
}

// The parser keeps its state between notifications, so every split must give the same bodies.
TEST(ReplyParser, EveryCaseSplitAtEveryOffset) {
  for (const ParserCase& c : kParserCases) {
    // Runs up to and including the size, so the first and last cuts leave one piece empty.
    for (std::size_t cut = 0; cut <= c.Received.size(); ++cut) {
      ReplyParser parser;
      EXPECT_EQ(FeedPieces(parser, {c.Received.substr(0, cut), c.Received.substr(cut)}), c.Bodies)
          << c.Name << " cut at " << cut;
    }
  }
}

TEST(ReplyParser, EveryCaseSplitAtEveryPairOfOffsets) {
  for (const ParserCase& c : kParserCases) {
    const std::size_t n = c.Received.size();
    for (std::size_t a = 0; a <= n; ++a) {
      // Starting b at a includes an empty middle piece, a delivery with nothing in it.
      for (std::size_t b = a; b <= n; ++b) {
        ReplyParser parser;
        const auto bodies = FeedPieces(
            parser, {c.Received.substr(0, a), c.Received.substr(a, b - a), c.Received.substr(b)});
        ASSERT_EQ(bodies, c.Bodies) << c.Name << " cut at " << a << " and " << b;
      }
    }
  }
}

TEST(ReplyParser, ResetDropsAHalfReply) {
  ReplyParser parser;
  FeedPieces(parser, {"(BOOT"});
  EXPECT_TRUE(parser.InReply());
  parser.Reset();
  EXPECT_FALSE(parser.InReply());
  // After the reset, LOAD) arrives while no reply is open and gives nothing, so the two halves of
  // BOOTLOAD are not joined.
  EXPECT_EQ(FeedPieces(parser, {"LOAD)(DONE)"}), std::vector<std::string>{"DONE"});
}

}  // namespace
