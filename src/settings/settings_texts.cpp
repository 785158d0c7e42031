/*
 * Holds the constant lists behind the settings pages and picks the EDID list that belongs to a
 * source. A position in an EDID list is the number sent to the unit less one, so the order of the
 * names matters.
 */
#include "settings/settings_texts.h"

namespace vq {

// The input page sends entry + 1: the first name goes out as 01, "DVI 3840x2160@60" at index 14 as
// 15.
const std::array<std::string_view, 15> DefaultEdidNames = {
    "1080I 2CH PCM AUDIO",    "1080I PCM,DTS/DOLBY",       "1080I PCM,DTS/DOLBY/HD",
    "1080P/3D 2CH PCM AUDIO", "1080P/3D PCM,DTS/DOLBY",    "1080P/3D PCM,DTS/DOLBY/HD",
    "4Kx2K@30 2CH PCM AUDIO", "4Kx2K@30 PCM,DTS/DOLBY",    "4Kx2K@30 PCM,DTS/DOLBY/HD",
    "4Kx2K@60 2CH PCM AUDIO", "4Kx2K@60 PCM,DTS/DOLBY",    "4Kx2K@60 PCM,DTS/DOLBY/HD",
    "DVI 1280x720@60",        "DVI 1920x1080@60",          "DVI 3840x2160@60",
};

const std::array<std::string_view, 8> HdmiCopyNames = {
    "Copy from HDMI Output01", "Copy from HDMI Output02", "Copy from HDMI Output03", "Copy from HDMI Output04",
    "Copy from HDMI Output05", "Copy from HDMI Output06", "Copy from HDMI Output07", "Copy from HDMI Output08",
};

const std::array<std::string_view, 8> CatCopyNames = {
    "Copy from CAT5e/6 Output01", "Copy from CAT5e/6 Output02", "Copy from CAT5e/6 Output03",
    "Copy from CAT5e/6 Output04", "Copy from CAT5e/6 Output05", "Copy from CAT5e/6 Output06",
    "Copy from CAT5e/6 Output07", "Copy from CAT5e/6 Output08",
};

// The lists differ in length, 15 built-in names against 8 for either copy source, so an entry is
// only meaningful together with its source.
std::span<const std::string_view> EdidNames(EdidSource source) {
  switch (source) {
    case EdidSource::HdmiOutput:
      return HdmiCopyNames;
    case EdidSource::CatOutput:
      return CatCopyNames;
    case EdidSource::BuiltIn:
      break;
  }
  return DefaultEdidNames;
}

const std::array<std::string_view, 5> UpdatingFrames = {
    "Updating.    ", "Updating..   ", "Updating...  ", "Updating.... ", "Updating.....",
};

}  // namespace vq
