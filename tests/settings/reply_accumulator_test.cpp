// The reply text a settings page collects: bounded under a stream without end, and the words that end
// or refuse an answer remembered once seen, wherever the link cut them in two.
#include "settings/reply_accumulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq {
namespace {

// Status records and chatter, as a unit left streaming sends them; no answer's end, no refusal.
std::string Filler(std::size_t bytes) {
  const std::string line = "?005I03SLG-TV   M2P1H1L1C1D0V0? debug: hpd poll 0x1F\r\n";
  std::string out;
  while (out.size() < bytes) out += line;
  out.resize(bytes);
  return out;
}

// Fills the accumulator with more than its capacity, in pieces as the page takes them.
void Flood(ReplyAccumulator& reply, std::size_t bytes) {
  const std::string piece = Filler(1023);
  for (std::size_t sent = 0; sent < bytes; sent += piece.size()) {
    reply.Append(piece);
    ASSERT_LE(reply.Text().size(), reply.Capacity());
  }
}

TEST(ReplyAccumulatorTest, KeepsTheNewestTextUpToItsCapacity) {
  ReplyAccumulator reply;
  std::string all;
  for (int i = 0; i < 200'000; ++i) {
    const std::string piece = "piece " + std::to_string(i) + "\r\n";
    reply.Append(piece);
    all += piece;
    ASSERT_LE(reply.Text().size(), ReplyAccumulator::kCapacity);
  }
  EXPECT_GE(reply.Text().size(), ReplyAccumulator::kCapacity / 2);
  EXPECT_TRUE(all.ends_with(reply.Text()));
  EXPECT_TRUE(reply.Contains("piece 199999\r\n"));
  EXPECT_FALSE(reply.Contains("piece 0\r\n")) << "long gone";
}

// One row per remembered word and per place the link may cut it.
struct Split {
  std::string Word;
  std::size_t At;  // the first piece ends with Word[0, At)
};
void PrintTo(const Split& s, std::ostream* os) { *os << '"' << s.Word << "\" cut after " << s.At; }

// Every offset, or only those that leave two non-empty parts.
std::vector<Split> EverySplit(bool twoParts) {
  std::vector<Split> rows;
  for (std::string_view word : ReplyAccumulator::kRemembered) {
    for (std::size_t at = twoParts ? 1 : 0; at <= word.size() - (twoParts ? 1 : 0); ++at) {
      rows.push_back({std::string(word), at});
    }
  }
  return rows;
}

class ReplyWordTest : public ::testing::TestWithParam<Split> {};
class ReplyWordPartsTest : public ::testing::TestWithParam<Split> {};

TEST_P(ReplyWordTest, AWordCutInTwoIsSeenAndRememberedAfterAFloodPushedItOut) {
  const Split& s = GetParam();
  ReplyAccumulator reply;
  reply.Append("SPO 01SI09\r\n" + s.Word.substr(0, s.At));
  EXPECT_EQ(reply.Contains(s.Word), s.At == s.Word.size());
  reply.Append(s.Word.substr(s.At) + "\r\n");
  EXPECT_TRUE(reply.Contains(s.Word));
  Flood(reply, 4 * ReplyAccumulator::kCapacity);
  EXPECT_EQ(reply.Text().find(s.Word), std::string::npos) << "pushed out of the text kept";
  EXPECT_TRUE(reply.Contains(s.Word)) << "and still remembered";
  reply.Clear();
  EXPECT_FALSE(reply.Contains(s.Word));
}

// The word's two parts with a flood between them are not the word, as in a text kept whole.
TEST_P(ReplyWordPartsTest, TwoPartsAFloodApartAreNotTheWord) {
  const Split& s = GetParam();
  ReplyAccumulator reply;
  reply.Append(s.Word.substr(0, s.At));
  Flood(reply, 2 * ReplyAccumulator::kCapacity);
  reply.Append(s.Word.substr(s.At));
  EXPECT_FALSE(reply.Contains(s.Word));
}

INSTANTIATE_TEST_SUITE_P(EverySplit, ReplyWordTest, ::testing::ValuesIn(EverySplit(false)));
INSTANTIATE_TEST_SUITE_P(EverySplit, ReplyWordPartsTest, ::testing::ValuesIn(EverySplit(true)));

// A text assigned is looked at as if it had come in: a word in it counts, the words before do not.
TEST(ReplyAccumulatorTest, AssignStartsOver) {
  ReplyAccumulator reply;
  reply.Append("Out of range\r\n");
  reply.Assign("ok\r\n</user>");
  EXPECT_FALSE(reply.Contains(kRefused));
  EXPECT_TRUE(reply.Contains(kReplyEnd));
}

}  // namespace
}  // namespace vq
