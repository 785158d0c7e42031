// The byte exchange of a download on its own: what goes out for each byte the unit sends.
#include "firmware/download_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq {
namespace {

class TransferFixture : public ::testing::Test {
 protected:
  TransferFixture()
      : Transfer({.Write = [this](std::string_view b) { Out += b; },
                  .PauseBeforeBlock = [this] { ++Pauses; },
                  .BlockDone = [this](int n, int offset) { Done.emplace_back(n, offset); },
                  .Finished = [this] { ++Finished; }}) {}

  // The unit's side of the exchange, byte by byte; what the host wrote in answer.
  std::string Say(const std::string& bytes) {
    Out.clear();
    for (const char c : bytes) Transfer.TransferByte(static_cast<std::uint8_t>(c));
    return Out;
  }
  // Through the handshake to the first sub-block.
  std::string StartWith(const std::vector<std::uint8_t>& payload) {
    Payload = payload;
    Transfer.Start(Payload);
    Say("A0100");
    return Say("A");
  }

  std::vector<std::uint8_t> Payload;
  DownloadTransfer Transfer;
  std::string Out;
  int Pauses = 0;
  int Finished = 0;
  std::vector<std::pair<int, int>> Done;
};

const std::string kZeros(32, '0');

TEST_F(TransferFixture, HandshakeEchoesAndRepeatsGoUntilTheUnitSaysA) {
  Payload.assign(16, 0);
  Transfer.Start(Payload);
  EXPECT_EQ(Say("xyz"), "");  // only "A" starts it
  EXPECT_EQ(Say("A"), "01");
  EXPECT_EQ(Say("0"), "");
  EXPECT_EQ(Say("1"), "00");
  EXPECT_EQ(Say("00"), "O");
  EXPECT_EQ(Say("?R"), "OO");  // anything but "A" brings another "O"
  EXPECT_EQ(Say("A"), kZeros);
  EXPECT_EQ(Transfer.GetState(), DownloadTransfer::kSubBlockAck);
}

TEST_F(TransferFixture, WrongEchoKeepsTheHandshakeWaiting) {
  Payload.assign(16, 0);
  Transfer.Start(Payload);
  Say("A");
  EXPECT_EQ(Say("10"), "");
  EXPECT_EQ(Say("01A00"), "");  // the echo was wrong once: nothing more until a new exchange
  EXPECT_EQ(Transfer.GetState(), DownloadTransfer::kFirstEcho);
}

// Sixteen zero bytes are 32 "0" characters, whose codes add up to 1536: the checksum is 0.
struct AckCase {
  const char* Answer;
  bool Good;
};

TEST_F(TransferFixture, ZeroSubBlockIsAcknowledgedWithZeroChecksumOnly) {
  for (const AckCase c : {AckCase{"A00", true}, AckCase{"A01", false}, AckCase{"a00", false},
                          AckCase{"B00", false}, AckCase{"A0A", false}}) {
    SCOPED_TRACE(c.Answer);
    std::vector<std::uint8_t> payload(32, 0);
    payload[16] = 0xAB;  // the second sub-block differs from the first
    ASSERT_EQ(StartWith(payload), kZeros);
    EXPECT_EQ(Transfer.Checksum(), 0);
    if (c.Good) {
      EXPECT_EQ(Say(c.Answer), "AB" + std::string(30, '0'));
    } else {
      EXPECT_EQ(Say(c.Answer), "E");
      EXPECT_EQ(Say("R"), kZeros);  // whatever follows "E" brings the same sub-block again
      EXPECT_EQ(Transfer.SubBlockIndex(), 1);
      EXPECT_EQ(Say("A00"), "AB" + std::string(30, '0'));
    }
  }
}

TEST_F(TransferFixture, BlocksEndWithFThenPauseAndTheLastWithX) {
  std::vector<std::uint8_t> payload(257, 0x11);  // two blocks, the second one byte and zeros
  const std::string ones(32, '1');               // 32 x 0x31 = 1568: checksum 0x20
  ASSERT_EQ(StartWith(payload), ones);
  for (int sub = 1; sub < 16; ++sub) ASSERT_EQ(Say("A20"), ones) << sub;
  EXPECT_EQ(Say("A20"), "F");
  EXPECT_EQ(Say("x"), "");  // only "A" moves on
  EXPECT_EQ(Say("A"), "");
  EXPECT_EQ(Pauses, 1);
  EXPECT_TRUE(Transfer.Paused());
  EXPECT_TRUE(Done.empty());

  Out.clear();
  Transfer.EndPause();
  EXPECT_EQ(Out, "11" + std::string(30, '0'));  // the last block starts with the payload's last byte
  EXPECT_EQ(Done, (std::vector<std::pair<int, int>>{{1, 256}}));
  const std::string zeros(32, '0');
  EXPECT_EQ(Say("A02"), zeros);  // "11" and 30 zeros: 0x62 + 0x5A0 = 0x602
  for (int sub = 2; sub < 16; ++sub) ASSERT_EQ(Say("A00"), zeros) << sub;
  EXPECT_EQ(Say("A00"), "X");
  EXPECT_EQ(Finished, 0);
  EXPECT_EQ(Say("A"), "");
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(Done, (std::vector<std::pair<int, int>>{{1, 256}, {2, 0}}));
  EXPECT_EQ(Transfer.GetState(), DownloadTransfer::kWaitReady);
}

}  // namespace
}  // namespace vq
