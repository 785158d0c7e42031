// Requests of the bracketed protocol: names, kinds and framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/hex_codec.h"

namespace vq::protocol {

// The link a wizard talks over; also the index of the page-1 port list.
enum class LinkType : int { Usb = 0, TcpIp = 1, Rs232 = 2 };

// What the unit answers the open request with, compared with the whole body.
inline constexpr std::string_view kBootLoaderToken = "BOOTLOAD";
inline constexpr std::string_view kApplicationToken = "MATRIXAPP";

// The download wizard's request kinds, in the order of its command table.
enum class DownloadRequestKind : int {
  Open = 0,
  ReadDN = 1,
  ReadUN = 2,
  ReadBV = 3,
  ReadAV = 4,
  ReadRD = 5,
  DownFW = 6,
  JumpAP = 7,
  SaveAV = 8,
  SaveRD = 9,
  JUMPBP = 10,
};

// The setup wizard's own numbering; 59, 60 and 62 are raw modes in which no byte reaches the parser.
enum class SetupRequestKind : int {
  Open = 0,
  ReadDN = 1,
  ReadUN = 2,
  ReadBV = 3,
  ReadAV = 4,
  ReadRD = 5,
  ReadMC = 11,
  ReadIP = 12,
  ReadSM = 13,
  ReadDG = 14,
  ReadPT = 15,
  SaveIP = 17,
  SaveSM = 18,
  SaveDG = 19,
  SavePT = 20,
  AppNET = 21,
  SaveUN = 22,
  ReadFP = 23,
  RawInput = 59,
  RawOutput = 60,
  RawSystem = 62,
};

inline constexpr std::size_t kCommandCount = 23;
inline constexpr std::size_t kDownloadCommandCount = 11;

// All command names: the download side's eleven first, in kind order, then the setup side's.
inline constexpr std::string_view kCommandNames[kCommandCount] = {
    "OpenUB", "ReadDN", "ReadUN", "ReadBV", "ReadAV", "ReadRD", "DownFW", "JumpAP",
    "SaveAV", "SaveRD", "JUMPBP", "ReadMC", "ReadIP", "ReadSM", "ReadDG", "ReadPT",
    "SaveIP", "SaveSM", "SaveDG", "SavePT", "AppNET", "SaveUN", "ReadFP"};

// The bracketed forms of the names above, slot for slot.
inline constexpr std::string_view kBracketedCommands[kCommandCount] = {
    "(OpenUB)", "(ReadDN)", "(ReadUN)", "(ReadBV)", "(ReadAV)", "(ReadRD)", "(DownFW)", "(JumpAP)",
    "(SaveAV)", "(SaveRD)", "(JUMPBP)", "(ReadMC)", "(ReadIP)", "(ReadSM)", "(ReadDG)", "(ReadPT)",
    "(SaveIP)", "(SaveSM)", "(SaveDG)", "(SavePT)", "(AppNET)", "(SaveUN)", "(ReadFP)"};

// Whole requests are at most this long: the download side builds them in 26 bytes, the setup side in 50.
inline constexpr std::size_t kDownloadRequestMax = 25;
inline constexpr std::size_t kSetupRequestMax = 49;

// A unit name holds at most this many characters.
inline constexpr std::size_t kUnitNameMax = 16;

// "(OpenUB)", "(OpenIP)" or "(OpenRS)".
std::string_view OpenRequest(LinkType link);

// The request without argument of a download-side kind ("(ReadDN)"). The open request depends on the
// link, so the open kind gives nothing here: OpenRequest has it.
std::string_view DownloadRequest(DownloadRequestKind kind);

// The request without argument of a setup-side kind, or empty for the open kind (see OpenRequest), a
// kind that takes an argument, or a raw mode.
std::string_view SetupRequest(SetupRequestKind kind);

// Either side's request without argument, for code that serves both.
inline std::string_view RequestFor(DownloadRequestKind kind) { return DownloadRequest(kind); }
inline std::string_view RequestFor(SetupRequestKind kind) { return SetupRequest(kind); }

// The serial speed of a link: the USB adapter at 115200 baud, the RS232 port at 57600.
inline constexpr int kUsbBaud = 115200;
inline constexpr int kRs232Baud = 57600;
inline constexpr int SerialBaud(LinkType link) { return link == LinkType::Rs232 ? kRs232Baud : kUsbBaud; }

// "(" name "<" argument ">" ")", or nothing when the whole request would exceed maxChars.
std::optional<std::string> FormatRequest(std::string_view name, std::string_view argument,
                                         std::size_t maxChars);

// The download side's formatted requests.
std::optional<std::string> SaveVersionRequest(std::string_view version);  // SaveAV
std::optional<std::string> SaveDateRequest(std::string_view date);        // SaveRD

// The setup side's saves of the network values: "(SaveIP<C0A80164>)" for kind SaveIP, SaveSM or SaveDG
// (nothing for another kind), and "(SavePT<1700>)".
std::optional<std::string> SaveAddressRequest(SetupRequestKind kind, const Address& address);
std::string SavePortRequest(std::uint16_t port);

// The unit takes "(", ")", "<" and ">" as framing, so a name that holds one of them is refused.
bool IsValidUnitName(std::string_view name);

// "(SaveUN<name>)"; nothing for a name that is too long or carries framing characters.
std::optional<std::string> SaveUnitNameRequest(std::string_view name);

}  // namespace vq::protocol
