/*
 * Runs the boot loader exchange as a state machine fed one received byte at a time. Start sets the
 * payload and clears the counters; TransferByte then reacts to each byte according to the state
 * and sends through the Write hook. After each block but the last it stops, and only EndPause sets
 * it going again. ByteOffset_ and SubBlockIndex_ run ahead of the unit's answer, which the resend
 * step relies on.
 */
#include "firmware/download_transfer.h"

#include <algorithm>

namespace vq {

namespace {
// Payload text is sent in upper case, while the unit's checksum is compared in lower case, so the
// two tables are not interchangeable.
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr std::string_view kFirstValue = "01";
constexpr std::string_view kSecondValue = "00";
}  // namespace

std::string DownloadTransfer::SubBlockText(std::span<const std::uint8_t> payload, std::size_t offset) {
  std::string text;
  text.reserve(2 * kSubBlockSize);
  for (std::size_t i = 0; i < kSubBlockSize; ++i) {
    const std::size_t at = offset + i;
    // Pads the last block: with 20 payload bytes and offset 16, four real bytes are followed by
    // twelve zeros.
    const std::uint8_t byte = at < payload.size() ? payload[at] : 0;
    text += kUpperDigits[byte >> 4];
    text += kUpperDigits[byte & 0x0F];
  }
  return text;
}

// Sums the characters sent, not the bytes they encode: 32 times '0' is 32 * 48 = 1536, which
// modulo 256 is 0, so the expected answer is "A00".
std::uint8_t DownloadTransfer::TextChecksum(std::string_view text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint8_t>(sum & 0xFF);
}

void DownloadTransfer::Start(std::span<const std::uint8_t> payload) {
  Reset();
  Payload_ = payload;
  // Rounds up, so 300 bytes make 2 blocks.
  TotalBlocks_ = BlockCount(payload.size());
}

void DownloadTransfer::Reset() {
  State_ = kWaitReady;
  BlocksSent_ = 0;
  ByteOffset_ = 0;
  SubBlockIndex_ = 0;
  EchoPosition_ = 0;
  EchoMatched_ = true;
  ReplyCount_ = 0;
  Paused_ = false;
}

void DownloadTransfer::SendSubBlock() {
  const std::string text = SubBlockText(Payload_, ByteOffset_);
  // From here the position lies past the sub-block in flight; Checksum_ is kept to judge the
  // answer.
  ByteOffset_ += kSubBlockSize;
  ++SubBlockIndex_;
  Checksum_ = TextChecksum(text);
  Write(text);
}

void DownloadTransfer::TransferByte(std::uint8_t byte) {
  if (Paused_) return;  // the owner holds what arrives during the pause
  const char c = static_cast<char>(byte);
  switch (State_) {
    case kWaitReady:
      if (c != 'A') return;
      Write(kFirstValue);
      EchoPosition_ = 0;
      EchoMatched_ = true;
      State_ = kFirstEcho;
      return;

    case kFirstEcho:
    case kSecondEcho: {
      // A wrong echo leaves the handshake stuck here on purpose: the watchdog ends it once the unit
      // falls silent.
      const std::string_view value = State_ == kFirstEcho ? kFirstValue : kSecondValue;
      if (EchoPosition_ < 2) {
        if (c != value[static_cast<std::size_t>(EchoPosition_)]) EchoMatched_ = false;
        ++EchoPosition_;
      }
      if (EchoPosition_ != 2 || !EchoMatched_) return;
      if (State_ == kFirstEcho) {
        EchoPosition_ = 0;
        EchoMatched_ = true;
        Write(kSecondValue);
        State_ = kSecondEcho;
      } else {
        Write("O");
        State_ = kWaitGo;
      }
      return;
    }

    case kWaitGo:
      if (c != 'A') {
        Write("O");
        return;
      }
      BlocksSent_ = 0;
      ByteOffset_ = 0;
      SubBlockIndex_ = 0;
      ReplyCount_ = 0;
      SendSubBlock();
      State_ = kSubBlockAck;
      return;

    case kSubBlockAck: {
      // Nothing is judged until three characters are in; for checksum 0xC0 they must be "Ac0".
      if (ReplyCount_ < 3) Reply_[ReplyCount_++] = c;
      if (ReplyCount_ < 3) return;
      const bool good = Reply_[0] == 'A' && Reply_[1] == kLowerDigits[Checksum_ >> 4] &&
                        Reply_[2] == kLowerDigits[Checksum_ & 0x0F];
      if (!good) {
        Write("E");
        State_ = kResend;
        return;
      }
      if (SubBlockIndex_ < kSubBlocksPerBlock) {
        ReplyCount_ = 0;
        SendSubBlock();
        return;
      }
      SubBlockIndex_ = 0;
      ReplyCount_ = 0;
      // BlocksSent_ does not yet include the block just acknowledged: of two blocks, the first
      // compares 0 < 1 and sends "F", the second 1 < 1 and sends "X".
      if (BlocksSent_ < TotalBlocks_ - 1) {
        Write("F");
        State_ = kNextBlock;
      } else {
        Write("X");
        State_ = kLastBlock;
      }
      return;
    }

    case kNextBlock:
      if (c != 'A') return;
      // The block goes on only after the rest the unit needs; the owner times it.
      Paused_ = true;
      if (Hooks_.PauseBeforeBlock) Hooks_.PauseBeforeBlock();
      return;

    case kLastBlock:
      if (c != 'A') return;
      ++BlocksSent_;
      // The state changes before the hooks run, so Finished may call Start for another exchange.
      State_ = kWaitReady;
      if (Hooks_.BlockDone) Hooks_.BlockDone(BlocksSent_, 0);
      if (Hooks_.Finished) Hooks_.Finished();
      return;

    case kResend:
      // Whatever the unit says after "E", the same sub-block goes again.
      --SubBlockIndex_;
      ByteOffset_ -= kSubBlockSize;
      SendSubBlock();
      ReplyCount_ = 0;
      State_ = kSubBlockAck;
      return;

    default:
      return;
  }
}

void DownloadTransfer::EndPause() {
  // A call outside a pause does nothing; otherwise a second call would count a block twice and
  // send a sub-block out of turn.
  if (!Paused_) return;
  Paused_ = false;
  ++BlocksSent_;
  // ByteOffset_ is at a block boundary here: 256 after the first block.
  if (Hooks_.BlockDone) Hooks_.BlockDone(BlocksSent_, static_cast<int>(ByteOffset_));
  SendSubBlock();
  State_ = kSubBlockAck;
}

}  // namespace vq
