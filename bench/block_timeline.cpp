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

  // "F" or "X": the block's end (a sub-block may begin with either digit, but it is 32 long).
  bool EndsBlock() const { return Bytes == 1 && (First == 'F' || First == 'X'); }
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
    if (m.What == LinkMoment::PauseOver) e.PauseOver = m.At;
    // The wizard sends the next sub-block while it handles an answer: then it is done with the
    // exchange before.
    if (m.What == LinkMoment::Handled) {
      Exchange& handled = !e.Delivered && exchanges.size() > 1 ? exchanges[exchanges.size() - 2] : e;
      handled.Handled = m.At;
    }
  }
  // Blocks: the exchanges up to and including each "F" or "X".
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    if (exchanges[i].EndsBlock()) {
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
      if (!e.EndsBlock()) answer.push_back(Micros(*e.Received - e.Sent));
      hop.push_back(Micros(*e.Delivered - *e.Received));
      if (e.EndsBlock() && e.PauseOver) {
        pauseLate.push_back(Micros(*e.PauseOver - *e.Handled) - pauseMs * 1000.0);
        if (e.Next) afterPause.push_back(Micros(*e.Next - *e.PauseOver));
      } else if (e.Next && !e.EndsBlock()) {
        toNext.push_back(Micros(*e.Next - *e.Delivered));
      }
    }
    // The last block ends with the transfer: what comes after it is no block's.
    if (exchanges[last - 1].Next && exchanges[last - 1].First != 'X') {
      perBlock.push_back(Micros(*exchanges[last - 1].Next - exchanges[first].Sent));
    }
  }

  // The middle block, and the longest one: what a slow block waited for.
  std::size_t longest = 0;
  for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
    const auto span = [&](std::size_t k) {
      const Exchange& end = exchanges[blocks[k].second - 1];
      return end.Next ? *end.Next - exchanges[blocks[k].first].Sent : Clock::duration{};
    };
    if (span(b) > span(longest)) longest = b;
  }
  for (const std::size_t shown : {blocks.size() / 2, longest}) {
    const auto& [first, last] = blocks[shown];
    const Clock::time_point zero = exchanges[first].Sent;
    const auto at = [&](const std::optional<Clock::time_point>& t) { return t ? Micros(*t - zero) : -1.0; };
    std::printf("\n%s: %s block (%zu of %zu), in microseconds from its first send\n", link,
                shown == longest ? "the longest" : "a middle", shown + 1, blocks.size());
    std::printf("  %-9s %9s %18s %16s %10s %9s\n", "sent", "at", "answer in thread", "on UI thread", "next send",
                "handled");
    for (std::size_t i = first; i < last; ++i) {
      const Exchange& e = exchanges[i];
      char name[16];
      if (e.EndsBlock()) {
        std::snprintf(name, sizeof name, "\"%c\"", e.First);
      } else {
        std::snprintf(name, sizeof name, "sub %zu", i - first + 1);
      }
      std::printf("  %-9s %9.0f %18.0f %16.0f %10.0f %9.0f", name, at(e.Sent), at(e.Received), at(e.Delivered),
                  at(e.Next), at(e.Handled));
      if (e.PauseOver) std::printf("   (rest over at %.0f)", at(e.PauseOver));
      std::printf("\n");
    }
  }
  const auto median = [](const std::vector<double>& v) { return v.empty() ? 0.0 : Median(v); };
  double sum = 0;
  for (double b : perBlock) sum += b;
  std::printf("%s: medians over %zu blocks, microseconds\n", link, blocks.size());
  std::printf("  a block, first send to the next block's   %9.0f   (mean %.0f, longest %.0f)\n", median(perBlock),
              perBlock.empty() ? 0.0 : sum / perBlock.size(),
              perBlock.empty() ? 0.0 : *std::max_element(perBlock.begin(), perBlock.end()));
  const double usual = median(answer);
  const auto slow = std::count_if(answer.begin(), answer.end(), [&](double a) { return a > usual + 1000; });
  std::printf("  a sub-block sent to its answer in thread  %9.1f   (the line and the unit; %zd of %zu answers came\n"
              "                                                      over a millisecond later than that)\n",
              usual, slow, answer.size());
  std::printf("  thread to the UI thread                   %9.1f\n", median(hop));
  std::printf("  UI thread: answer taken to the next send  %9.1f\n", median(toNext));
  std::printf("  the %d ms rest, later than asked          %9.1f\n", pauseMs, median(pauseLate));
  std::printf("  rest over to the next block's first send  %9.1f\n", median(afterPause));
}

}  // namespace bench
