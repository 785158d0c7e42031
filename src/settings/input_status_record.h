// The input status record, "?I03E02L1H0V1O0?": input number, EDID code, link, HDCP, video and one
// digit the pages keep but do not show.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "settings/matrix_commands.h"
#include "settings/record_parser.h"

namespace vq {

// What the input page keeps per port: slots 0 to 7 are inputs 1 to 8, slot 8 is ALL.
struct InputPortStatus {
  EdidSource Source = EdidSource::BuiltIn;
  int Entry = 0;  // 0-based into the source's name list; outside it, no entry is selected
  int Link = 0;
  int Hdcp = 0;
  int Video = 0;
  int Other = 0;  // the O digit
  bool operator==(const InputPortStatus&) const = default;
};

struct InputStatusTable {
  std::array<InputPortStatus, 9> Ports{};
  int Current = 0;  // the slot on show; a whole record makes its own input the one on show
  bool operator==(const InputStatusTable&) const = default;
};

// Where an EDID code of the record points.
struct EdidChoice {
  EdidSource Source = EdidSource::BuiltIn;
  int Entry = 0;
  bool operator==(const EdidChoice&) const = default;
};
// 1 to 15: built-in entry code - 1 (the unit reports entry e as e); 33 to 48: HDMI output code - 33;
// 49 and above: CAT5e/6 output code - 49. Codes 16 to 32 name nothing the page can show, so they change
// nothing. 00 is the built-in list with no entry (-1), as 41 is the HDMI list with none (8).
std::optional<EdidChoice> DecodeEdidCode(int code);

// Reads at most one record per piece and gives up on the rest of a piece at its first misfit: what
// follows a broken record in the same piece is not looked at.
class InputStatusRecord final : public RecordParser {
 public:
  // closed: a whole record has been read for this slot.
  InputStatusRecord(InputStatusTable& table, std::function<void(int slot)> closed)
      : RecordParser(true), Table_(table), Closed_(std::move(closed)) {}

 private:
  Fit Take(int position, char c) override;
  void OnClosed() override;
  InputPortStatus& Port() { return Table_.Ports[static_cast<std::size_t>(Slot_)]; }

  InputStatusTable& Table_;
  std::function<void(int)> Closed_;
  int Slot_ = 0;
  int EdidTens_ = 0;
};

}  // namespace vq
