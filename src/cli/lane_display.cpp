#include "cli/lane_display.h"

#include <algorithm>

#include "cli/console.h"
#include "cli/terminal_text.h"

namespace vq {

namespace {

std::string Dump(const nlohmann::ordered_json& event) {
  // The lanes' texts come from units and file names: bytes that are not UTF-8 are replaced, never fatal,
  // and C1 controls escaped, as a terminal may show the line.
  return EscapeC1InJson(event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

LaneDisplay::LaneDisplay(ProgressStyle style, std::ostream& out, const std::vector<LaneReport>& lanes)
    : Style_(style), Out_(out), Lanes_(lanes), Printed_(lanes.size()), Decile_(lanes.size(), -1) {
  for (const LaneReport& lane : lanes) UnitWidth_ = std::max(UnitWidth_, DisplayWidth(EscapeControls(lane.Unit())));
}

void LaneDisplay::Started(std::size_t i, long long pid) {
  if (Style_ == ProgressStyle::Json) {
    Emit(i, {{"event", "started"}, {"pid", pid}});
    return;
  }
  Changed(i);
}

void LaneDisplay::Event(std::size_t i, const nlohmann::json& event) {
  if (Style_ == ProgressStyle::Json) {
    Emit(i, event);
    return;
  }
  if (Style_ == ProgressStyle::Lines && EventText(event, "event") == "progress") {
    // On plain lines every tenth of the way, not every block.
    const int decile = static_cast<int>(EventNumber(event, "percent").value_or(0) / 10);
    if (decile <= Decile_[i]) return;
    Decile_[i] = decile;
  }
  Changed(i);
}

void LaneDisplay::Ended(std::size_t i) {
  if (Style_ == ProgressStyle::Json) {
    Emit(i, Lanes_[i].ResultEvent());
    return;
  }
  Changed(i);
  if (Style_ == ProgressStyle::Bar) Draw();
}

void LaneDisplay::Tick() {
  if (Style_ == ProgressStyle::Bar && Dirty_ && Clock::now() - DrawnAt_ >= kRedrawEvery) Draw();
}

std::string LaneDisplay::Line(std::size_t i) const {
  const LaneReport& lane = Lanes_[i];
  return EscapeControls("lane " + std::to_string(lane.Number()) + "  ") +
         PadTo(EscapeControls(lane.Unit()), UnitWidth_) + "  " + EscapeControls(lane.Now());
}

void LaneDisplay::Changed(std::size_t i) {
  if (Style_ == ProgressStyle::Bar) {
    Dirty_ = true;
    return;
  }
  // Plain lines: what a lane does now, when it is news.
  const std::string now = Lanes_[i].Now();
  if (now == Printed_[i]) return;
  Printed_[i] = now;
  Out_ << EscapeControls("lane " + std::to_string(Lanes_[i].Number()) + " (" + Lanes_[i].Unit() + "): " + now)
       << "\n"
       << std::flush;
}

void LaneDisplay::Draw() {
  const std::size_t columns = TerminalColumns();
  std::string text;
  if (Drawn_) text += "\x1b[" + std::to_string(Lanes_.size()) + "A";
  // One row each, never wider than the terminal: a wrapped row would move what the cursor goes back over.
  for (std::size_t i = 0; i < Lanes_.size(); ++i) text += "\r" + FitToWidth(Line(i), columns - 1) + "\x1b[K\n";
  Out_ << text << std::flush;
  Drawn_ = true;
  Dirty_ = false;
  DrawnAt_ = Clock::now();
}

void LaneDisplay::Emit(std::size_t i, const nlohmann::json& event) {
  Out_ << Dump(TaggedEvent(Lanes_[i].Number(), Lanes_[i].Unit(), event)) << "\n" << std::flush;
}

}  // namespace vq
