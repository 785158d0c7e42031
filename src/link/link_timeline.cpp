/*
 * Passes each marked moment to the sink held in one atomic pointer, on the marking thread; the
 * clock is read only when a sink is set.
 */
#include "link/link_timeline.h"

#include <atomic>

namespace vq {

namespace {
std::atomic<LinkTimelineSink*> g_sink{nullptr};
}  // namespace

void SetLinkTimelineSink(LinkTimelineSink* sink) { g_sink.store(sink); }

void MarkLinkMoment(LinkMoment moment, std::size_t bytes, std::uint8_t first) {
  if (LinkTimelineSink* sink = g_sink.load(std::memory_order_relaxed)) {
    sink->Record(moment, std::chrono::steady_clock::now(), bytes, first);
  }
}

}  // namespace vq
