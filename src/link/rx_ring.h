#pragma once
// The serial receive ring: one producer (the reader thread), one consumer (the UI thread), no lock.
// 1024 slots, of which one always stays free, so it holds at most 1023 bytes. The producer stores a
// byte before it moves Head past it (release), the consumer reads it only after seeing Head (acquire),
// and the same the other way round for Tail.
//
// Nothing is ever dropped: the producer stores only what fits and, when the ring is full, waits for
// room; the consumer's GetByte calls the room hook once when it frees a slot the producer waits for.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vq {

class RxRing {
 public:
  static constexpr int kSize = 1024;
  static constexpr std::size_t kCapacity = kSize - 1;

  // Consumer: takes the oldest byte; false when the ring is empty.
  bool GetByte(std::uint8_t& out);
  // Consumer: called (on the consumer's thread) when the producer waits for room and GetByte made some.
  void OnRoom(std::function<void()> hook) { RoomHook_ = std::move(hook); }

  // Producer: free slots, and storing up to that many bytes (returns how many were stored).
  std::size_t Room() const;
  std::size_t Store(const std::uint8_t* bytes, std::size_t count);
  // Producer: asks for the room hook; true when the ring is still full, so the producer must wait.
  bool ArmRoomWait();
  void DisarmRoomWait() { WantsRoom_.store(false); }

  // Either side: the bytes held now (a snapshot).
  std::size_t Count() const;

 private:
  std::array<std::uint8_t, kSize> Data_{};
  std::atomic<std::int32_t> Head_{0};  // written by the producer only
  std::atomic<std::int32_t> Tail_{0};  // written by the consumer only
  // Sequentially consistent with Tail_: either the producer sees the new Tail or the consumer sees
  // the request, so a wait for room never misses its wake-up.
  std::atomic<bool> WantsRoom_{false};
  std::function<void()> RoomHook_;
};

}  // namespace vq
