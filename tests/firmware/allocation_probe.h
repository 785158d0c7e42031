#pragma once
// Sees the largest single allocation made through operator new on this thread while a probe exists,
// so a test can show that a size read from a file was never allocated.

#include <cstddef>

namespace vq::test {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  std::size_t Largest() const;
};

}  // namespace vq::test
