// The receive ring on one thread: its capacity, order across the wrap, and the wait for room.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "link/rx_ring.h"

namespace {

std::vector<std::uint8_t> Take(vq::RxRing& ring) {
  std::vector<std::uint8_t> out;
  std::uint8_t b = 0;
  while (ring.GetByte(b)) out.push_back(b);
  return out;
}

TEST(RxRingTest, EmptyRingGivesNothingAndStaysEmpty) {
  vq::RxRing ring;
  std::uint8_t b = 0x5A;
  EXPECT_FALSE(ring.GetByte(b));
  EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(ring.Count(), 0u);
  EXPECT_EQ(ring.Room(), 1023u);
}

TEST(RxRingTest, HoldsAtMost1023BytesAndKeepsOrderAcrossTheWrap) {
  vq::RxRing ring;
  std::vector<std::uint8_t> first(700);
  std::iota(first.begin(), first.end(), 0);
  ASSERT_EQ(ring.Store(first.data(), first.size()), 700u);
  ASSERT_EQ(Take(ring), first);

  std::vector<std::uint8_t> big(1500);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(ring.Store(big.data(), big.size()), 1023u);  // the rest stays with the caller
  EXPECT_EQ(ring.Room(), 0u);
  EXPECT_EQ(Take(ring), std::vector<std::uint8_t>(big.begin(), big.begin() + 1023));
  EXPECT_EQ(ring.Store(big.data() + 1023, 477), 477u);
  EXPECT_EQ(Take(ring), std::vector<std::uint8_t>(big.begin() + 1023, big.end()));
}

TEST(RxRingTest, ProducerWaitingForRoomIsCalledOnceWhenTheConsumerTakesAByte) {
  vq::RxRing ring;
  int calls = 0;
  ring.OnRoom([&] { ++calls; });
  std::vector<std::uint8_t> full(1023, 1);
  ring.Store(full.data(), full.size());

  ASSERT_TRUE(ring.ArmRoomWait());
  std::uint8_t b = 0;
  ASSERT_TRUE(ring.GetByte(b));
  ASSERT_TRUE(ring.GetByte(b));
  EXPECT_EQ(calls, 1);

  // With room already there, the producer does not wait and nobody is called.
  EXPECT_FALSE(ring.ArmRoomWait());
  ASSERT_TRUE(ring.GetByte(b));
  EXPECT_EQ(calls, 1);
}

}  // namespace
