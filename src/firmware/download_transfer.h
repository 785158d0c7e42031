#pragma once
// The byte exchange that writes an image into the unit's boot loader, after "(DownFW)" was answered:
// "S" and the unit's "A"; "01" and "00", each echoed; "O" until the unit says "A"; then every 256-byte
// block as sixteen sub-blocks of 32 upper-case hex digits, each answered with "A" and the checksum of
// its text in lower-case hex ("E" and the same sub-block again when the answer is wrong); "F" after a
// block, "X" after the last, each answered with "A".
//
// The unit needs a short rest after "F" before the next block comes. The transfer does not wait for
// it: it asks its owner for the pause and stops until EndPause; bytes that arrive meanwhile are the
// owner's to hold and feed in after EndPause. No windows and no clock here. UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

class DownloadTransfer {
 public:
  static constexpr std::size_t kBlockSize = 256;
  static constexpr std::size_t kSubBlockSize = 16;
  static constexpr int kSubBlocksPerBlock = 16;

  enum State : int {
    kWaitReady = 10,
    kFirstEcho = 11,
    kSecondEcho = 12,
    kWaitGo = 13,
    kSubBlockAck = 14,
    kNextBlock = 15,
    kLastBlock = 16,
    kResend = 17,
  };

  struct Hooks {
    std::function<void(std::string_view)> Write;            // one unit of the exchange, in one write
    std::function<void()> PauseBeforeBlock;                 // call EndPause when the rest is over
    std::function<void(int blocksSent, int byteOffset)> BlockDone;  // offset 0 after the last block
    std::function<void()> Finished;                         // the unit took the last block
  };

  explicit DownloadTransfer(Hooks hooks) : Hooks_(std::move(hooks)) {}

  // Ready for a new exchange over these bytes (the caller keeps them alive and unchanged until it
  // ends); the unit's "A" to "S" is the next thing expected.
  void Start(std::span<const std::uint8_t> payload);
  // Back to waiting for "A", with nothing to send.
  void Reset();

  // One received byte. While Paused the byte is not taken: the owner holds it until after EndPause.
  void TransferByte(std::uint8_t byte);
  bool Paused() const { return Paused_; }
  void EndPause();

  int GetState() const { return State_; }
  int BlocksSent() const { return BlocksSent_; }
  int TotalBlocks() const { return TotalBlocks_; }
  std::size_t ByteOffset() const { return ByteOffset_; }
  int SubBlockIndex() const { return SubBlockIndex_; }
  std::uint8_t Checksum() const { return Checksum_; }

  static int BlockCount(std::size_t payloadSize) {
    return static_cast<int>((payloadSize + kBlockSize - 1) / kBlockSize);
  }
  // The 16 bytes at offset as 32 hex digits; bytes at or past the end of the payload are zero.
  static std::string SubBlockText(std::span<const std::uint8_t> payload, std::size_t offset);
  // The sum of the text's character codes, modulo 256.
  static std::uint8_t TextChecksum(std::string_view text);

 private:
  void SendSubBlock();
  void Write(std::string_view bytes) {
    if (Hooks_.Write) Hooks_.Write(bytes);
  }

  Hooks Hooks_;
  std::span<const std::uint8_t> Payload_;
  int State_ = kWaitReady;
  int TotalBlocks_ = 0;
  int BlocksSent_ = 0;
  std::size_t ByteOffset_ = 0;
  int SubBlockIndex_ = 0;
  int EchoPosition_ = 0;
  bool EchoMatched_ = true;
  int ReplyCount_ = 0;
  char Reply_[3] = {};
  std::uint8_t Checksum_ = 0;
  bool Paused_ = false;
};

}  // namespace vq
