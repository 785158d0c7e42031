// Texts the settings pages show: the EDID names, the status words and the progress frames.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "settings/matrix_commands.h"

namespace vq {

// The built-in EDIDs of the unit, in the order of their numbers 01 to 15.
extern const std::array<std::string_view, 15> DefaultEdidNames;
// "Copy from HDMI Output01" ... "Copy from HDMI Output08".
extern const std::array<std::string_view, 8> HdmiCopyNames;
// "Copy from CAT5e/6 Output01" ... "Copy from CAT5e/6 Output08".
extern const std::array<std::string_view, 8> CatCopyNames;

// The list an input's EDID entry indexes, by where the input takes its EDID from.
std::span<const std::string_view> EdidNames(EdidSource source);

// "Updating." to "Updating....." padded with blanks to 13 characters: one per 100 ms tick of a command
// in progress, so the label keeps its width while the dots move.
extern const std::array<std::string_view, 5> UpdatingFrames;

// Status words, trailing blanks included: the fields are sized to them.
inline constexpr std::array<std::string_view, 2> kOnOffWords = {"OFF", "ON "};
inline constexpr std::array<std::string_view, 3> kInputHdcpWords = {"NONE", "ON  ", "FAIL"};
inline constexpr std::array<std::string_view, 2> kVideoWords = {"DVI ", "HDMI"};
inline constexpr std::array<std::string_view, 3> kOutputHdcpWords = {"NONE", "ON ", "FAIL"};
inline constexpr std::array<std::string_view, 2> kDdcWords = {"GOOD", "BAD "};

// The word of a value, or an empty text for a value the list lacks.
template <std::size_t N>
std::string_view WordOf(const std::array<std::string_view, N>& words, int value) {
  return value >= 0 && value < static_cast<int>(N) ? words[static_cast<std::size_t>(value)] : std::string_view();
}

}  // namespace vq
