/*
 * Passes bytes from one thread to the other by moving Head_ in Store and Tail_ in GetByte: equal
 * indexes mean empty, Head_ one slot behind Tail_ means full.
 */
#include "link/rx_ring.h"

namespace vq {

namespace {
constexpr std::int32_t Next(std::int32_t i) { return (i + 1) % RxRing::kSize; }
}  // namespace

bool RxRing::GetByte(std::uint8_t& out) {
  const std::int32_t tail = Tail_.load(std::memory_order_relaxed);
  if (Head_.load(std::memory_order_acquire) == tail) return false;
  out = Data_[static_cast<std::size_t>(tail)];
  Tail_.store(Next(tail), std::memory_order_seq_cst);
  // Tail_ is stored before this look at the request, the mirror of ArmRoomWait's order. The
  // exchange lets one request call the hook once.
  if (WantsRoom_.load(std::memory_order_seq_cst) && WantsRoom_.exchange(false) && RoomHook_) RoomHook_();
  return true;
}

std::size_t RxRing::Count() const {
  const auto head = Head_.load(std::memory_order_acquire);
  const auto tail = Tail_.load(std::memory_order_acquire);
  // Adding kSize keeps the difference positive after a wrap: head 3 and tail 1020 give 7.
  return static_cast<std::size_t>((head - tail + kSize) % kSize);
}

std::size_t RxRing::Room() const { return kCapacity - Count(); }

std::size_t RxRing::Store(const std::uint8_t* bytes, std::size_t count) {
  std::int32_t head = Head_.load(std::memory_order_relaxed);
  std::size_t stored = 0;
  for (; stored < count; ++stored) {
    if (Next(head) == Tail_.load(std::memory_order_acquire)) break;  // full
    Data_[static_cast<std::size_t>(head)] = bytes[stored];
    head = Next(head);
    Head_.store(head, std::memory_order_release);
  }
  return stored;
}

bool RxRing::ArmRoomWait() {
  WantsRoom_.store(true, std::memory_order_seq_cst);
  const std::int32_t tail = Tail_.load(std::memory_order_seq_cst);
  // Room made before the request was seen would bring no wake-up, so Tail_ is checked again.
  if (Next(Head_.load(std::memory_order_relaxed)) != tail) {
    DisarmRoomWait();
    return false;
  }
  return true;
}

}  // namespace vq
