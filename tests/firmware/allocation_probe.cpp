#include "firmware/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_probing = false;
thread_local std::size_t t_largest = 0;
}  // namespace

namespace vq::test {

AllocationProbe::AllocationProbe() {
  t_largest = 0;
  t_probing = true;
}
AllocationProbe::~AllocationProbe() { t_probing = false; }
std::size_t AllocationProbe::Largest() const { return t_largest; }

}  // namespace vq::test

// The replacement this binary's allocations go through; delete is replaced with it so that a
// sanitizer's own pair never sees half of one.
void* operator new(std::size_t size) {
  if (t_probing && size > t_largest) t_largest = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The standard library's temporary buffers come from the nothrow form and go back through sized delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_probing && size > t_largest) t_largest = size;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
