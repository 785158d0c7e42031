// The output status record, 31 characters, one per connector of an output:
// "?0" HDMI or "?C" CAT5e/6, then output, routed input, display name, video mode, HPD, link, HDCP, DDC.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "settings/record_parser.h"

namespace vq {

struct OutputConnectorStatus {
  std::string Display = "NONE";  // the display's name, 8 characters as the unit sends them
  int Hpd = 0;
  int Link = 0;
  int Hdcp = 0;
  int Ddc = 0;
  bool operator==(const OutputConnectorStatus&) const = default;
};

// What the output page keeps per port: slots 0 to 7 are outputs 1 to 8, slot 8 is ALL. The DBG and
// CATPWR choices are the page's own: the page shows what it last sent, not what a record says.
struct OutputPortStatus {
  int RoutedInput = 0;  // 0 to 7 for inputs 1 to 8
  int Dbg = 0;          // item of the DBG list
  int CatPower = 0;     // item of the CATPWR list
  int VideoMode = 0;    // item of the video mode list: 0 Auto, 1 Forced DVI, 2 Bypass
  // The record's P and V digits, which the page does not show. This unit carries the output's DBG and
  // CATPWR in them (1 on), so a program can read those settings back; stored from either kind.
  int PDigit = 0;
  int VDigit = 0;
  OutputConnectorStatus Hdmi;
  OutputConnectorStatus Cat;
  bool operator==(const OutputPortStatus&) const = default;
};

struct OutputStatusTable {
  std::array<OutputPortStatus, 9> Ports{};
  int Current = 0;  // the slot on show; a whole record makes its own output the one on show
  bool operator==(const OutputStatusTable&) const = default;
};

// Reads every record of a piece: after a misfit it goes on with the next character.
class OutputStatusRecord final : public RecordParser {
 public:
  static constexpr int kNameLength = 8;

  // closed: a whole record has been read for this slot.
  OutputStatusRecord(OutputStatusTable& table, std::function<void(int slot)> closed)
      : RecordParser(false), Table_(table), Closed_(std::move(closed)) {}

 private:
  Fit Take(int position, char c) override;
  void OnClosed() override;
  OutputPortStatus& Port() { return Table_.Ports[static_cast<std::size_t>(Slot_)]; }
  OutputConnectorStatus& Connector() { return Cat_ ? Port().Cat : Port().Hdmi; }

  OutputStatusTable& Table_;
  std::function<void(int)> Closed_;
  int Slot_ = 0;
  bool Cat_ = false;  // the record's connector
  std::string Name_;
};

}  // namespace vq
