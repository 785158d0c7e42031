#include "block_timeline.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "run_figures.h"

namespace bench {

namespace {

using vq::LinkMoment;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One unit of the exchange the program sent (a sub-block, "F" or "X"), and what followed it up to the
// next one: its answer as the link's thread read it, as the UI thread took it, as the wizard handled
// it; for "F" the end of the rest before the next block.
struct Exchange {
  Clock::time_point Sent;
  std::uint8_t First = 0;
  std::size_t Bytes = 0;
  std::optional<Clock::time_point> Received, Delivered, Handled, PauseOver;
  std::optional<Clock::time_point> Next;  // the next send
};

}  // namespace

BlockTimeline::BlockTimeline() { Moments_.reserve(1 << 20); }

void BlockTimeline::Record(LinkMoment moment, Clock::time_point at, std::size_t bytes, std::uint8_t first) {
  std::lock_guard lock(Mutex_);
  Moments_.push_back({moment, at, bytes, first});
}

void BlockTimeline::Print(const char* link, int pauseMs) const {
  std::vector<Moment> moments;
  {
    std::lock_guard lock(Mutex_);
    moments = Moments_;
  }
  std::sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.At < b.At; });
  // The transfer's exchanges: from the first sub-block (32 hex digits) on.
  std::vector<Exchange> exchanges;
  for (const Moment& m : moments) {
    if (m.What == LinkMoment::Sent) {
      if (exchanges.empty() && m.Bytes != 32) continue;
      if (!exchanges.empty()) exchanges.back().Next = m.At;
      exchanges.push_back({m.At, m.First, m.Bytes, {}, {}, {}, {}, {}});
      continue;
    }
    if (exchanges.empty()) continue;
    Exchange& e = exchanges.back();
    // The last of each: an answer may come in pieces, and it is complete with its last one.
    if (m.What == LinkMoment::Received) e.Received = m.At;
    if (m.What == LinkMoment::Delivered) e.Delivered = m.At;
    if (m.What == LinkMoment::Handled) e.Handled = m.At;
    if (m.What == LinkMoment::PauseOver) e.PauseOver = m.At;
  }
  // Blocks: the exchanges up to and including each "F" or "X".
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    if (exchanges[i].First == 'F' || exchanges[i].First == 'X') {
      blocks.emplace_back(begin, i + 1);
      begin = i + 1;
    }
  }
  if (blocks.empty()) {
    std::printf("%s: no block was recorded\n", link);
    return;
  }
  std::vector<double> answer, hop, toNext, pauseLate, afterPause, perBlock;
  for (const auto& [first, last] : blocks) {
    for (std::size_t i = first; i < last; ++i) {
      const Exchange& e = exchanges[i];
      if (!e.Received || !e.Delivered || !e.Handled) continue;
      answer.push_back(Micros(*e.Received - e.Sent));
      hop.push_back(Micros(*e.Delivered - *e.Received));
      if (e.First == 'F' && e.PauseOver) {
        pauseLate.push_back(Micros(*e.PauseOver - *e.Handled) - pauseMs * 1000.0);
        if (e.Next) afterPause.push_back(Micros(*e.Next - *e.PauseOver));
      } else if (e.Next && e.First != 'F' && e.First != 'X') {
        toNext.push_back(Micros(*e.Next - *e.Delivered));
      }
    }
    if (exchanges[last - 1].Next) perBlock.push_back(Micros(*exchanges[last - 1].Next - exchanges[first].Sent));
  }

  const auto& [first, last] = blocks[blocks.size() / 2];
  const Clock::time_point zero = exchanges[first].Sent;
  const auto at = [&](const std::optional<Clock::time_point>& t) { return t ? Micros(*t - zero) : -1.0; };
  std::printf("\n%s: block %zu of %zu, in microseconds from its first send\n", link, blocks.size() / 2 + 1,
              blocks.size());
  std::printf("  %-9s %9s %18s %16s %10s %9s\n", "sent", "at", "answer in thread", "on UI thread", "next send",
              "handled");
  for (std::size_t i = first; i < last; ++i) {
    const Exchange& e = exchanges[i];
    char name[16];
    if (e.First == 'F' || e.First == 'X') {
      std::snprintf(name, sizeof name, "\"%c\"", e.First);
    } else {
      std::snprintf(name, sizeof name, "sub %zu", i - first + 1);
    }
    std::printf("  %-9s %9.0f %18.0f %16.0f %10.0f %9.0f", name, at(e.Sent), at(e.Received), at(e.Delivered),
                at(e.Next), at(e.Handled));
    if (e.PauseOver) std::printf("   (rest over at %.0f)", at(e.PauseOver));
    std::printf("\n");
  }
  const auto median = [](const std::vector<double>& v) { return v.empty() ? 0.0 : Median(v); };
  std::printf("%s: medians over %zu blocks, microseconds\n", link, blocks.size());
  std::printf("  a block, first send to the next block's   %9.0f\n", median(perBlock));
  std::printf("  send to its answer read by the thread     %9.1f   (the line and the unit)\n", median(answer));
  std::printf("  thread to the UI thread                   %9.1f\n", median(hop));
  std::printf("  UI thread: answer taken to the next send  %9.1f\n", median(toNext));
  std::printf("  the %d ms rest, later than asked          %9.1f\n", pauseMs, median(pauseLate));
  std::printf("  rest over to the next block's first send  %9.1f\n", median(afterPause));
}

}  // namespace bench
