#pragma once
// Where a transfer's time goes, for the transfer benchmark: the moments on the way of each burst of
// bytes, from the steady clock. Off unless a sink is set; with none set a moment costs one atomic load.
//   Sent       the UI thread hands a burst to the system (as it calls send or write)
//   Received   the link's own thread read a burst (the serial reader, the TCP receive thread)
//   Delivered  the UI thread took the burst from its message
//   Handled    the wizard has acted on it (and sent what it answers with)
//   PauseOver  the wizard's rest before the next block ended

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vq {

enum class LinkMoment : std::uint8_t { Sent, Received, Delivered, Handled, PauseOver };

class LinkTimelineSink {
 public:
  virtual ~LinkTimelineSink() = default;
  // Any thread. first: the burst's first byte (0 for none).
  virtual void Record(LinkMoment moment, std::chrono::steady_clock::time_point at, std::size_t bytes,
                      std::uint8_t first) = 0;
};

// The process-wide sink; null ends recording. The caller keeps it alive while it is set.
void SetLinkTimelineSink(LinkTimelineSink* sink);
void MarkLinkMoment(LinkMoment moment, std::size_t bytes = 0, std::uint8_t first = 0);

}  // namespace vq
