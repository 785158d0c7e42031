/*
 * Builds the text requests sent to the unit. Requests without an argument are looked up in fixed
 * tables by their kind, while those with one are put together by FormatRequest as (name<argument>)
 * and refused when they exceed the given limit. An empty view or nullopt tells the caller that the
 * kind or argument has no request here.
 */
#include "protocol/command_table.h"

namespace vq::protocol {

namespace {

constexpr std::string_view kOpenRequests[] = {"(OpenUB)", "(OpenIP)", "(OpenRS)"};

// Slot in the command tables of a setup-side kind, -1 for a raw mode: the setup side numbers its kinds
// like the table up to ReadPT, then skips 16.
int SetupSlot(SetupRequestKind kind) {
  const int k = static_cast<int>(kind);
  // Kinds 0 to 5 and 11 to 15 are their own slots; 17 to 23 move down by one, so 17 gives 16 and
  // 23 gives 22. Kinds 6 to 10 and 16 fall through to -1.
  if ((k >= 0 && k <= 5) || (k >= 11 && k <= 15)) return k;
  if (k >= 17 && k <= 23) return k - 1;
  return -1;
}

}  // namespace

std::string_view OpenRequest(LinkType link) {
  const int index = static_cast<int>(link);
  // A link type outside the table falls back to the first entry, "(OpenUB)".
  return (index >= 0 && index < 3) ? kOpenRequests[index] : kOpenRequests[0];
}

std::string_view DownloadRequest(DownloadRequestKind kind) {
  const int index = static_cast<int>(kind);
  if (index <= 0 || index >= static_cast<int>(kDownloadCommandCount)) return {};
  return kBracketedCommands[index];
}

std::string_view SetupRequest(SetupRequestKind kind) {
  // These kinds have no fixed text: Open depends on the link type (OpenRequest), and the saves
  // carry an argument, so their own builders make them.
  switch (kind) {
    case SetupRequestKind::Open:
    case SetupRequestKind::SaveIP:
    case SetupRequestKind::SaveSM:
    case SetupRequestKind::SaveDG:
    case SetupRequestKind::SavePT:
    case SetupRequestKind::SaveUN:
      return {};
    default:
      break;
  }
  const int slot = SetupSlot(kind);
  return slot < 0 ? std::string_view{} : kBracketedCommands[slot];
}

std::optional<std::string> FormatRequest(std::string_view name, std::string_view argument,
                                         std::size_t maxChars) {
  // The 4 counts the characters "(", "<", ">" and ")"; a request of exactly maxChars is still
  // accepted.
  if (name.size() + argument.size() + 4 > maxChars) return std::nullopt;
  std::string request;
  request.reserve(name.size() + argument.size() + 4);
  request += '(';
  request += name;
  request += '<';
  request += argument;
  request += ">)";
  return request;
}

std::optional<std::string> SaveVersionRequest(std::string_view version) {
  return FormatRequest("SaveAV", version, kDownloadRequestMax);
}

std::optional<std::string> SaveDateRequest(std::string_view date) {
  return FormatRequest("SaveRD", date, kDownloadRequestMax);
}

std::optional<std::string> SaveAddressRequest(SetupRequestKind kind, const Address& address) {
  if (kind != SetupRequestKind::SaveIP && kind != SetupRequestKind::SaveSM &&
      kind != SetupRequestKind::SaveDG) {
    return std::nullopt;
  }
  // The slot is used as an index without a check for -1, so any kind let through above must have
  // one.
  const std::string_view name = kCommandNames[SetupSlot(kind)];
  return FormatRequest(name, AddressToHex(address), kSetupRequestMax);
}

std::string SavePortRequest(std::uint16_t port) {
  // Eight characters of argument always fit the setup side's buffer.
  return *FormatRequest("SavePT", PortToHex(port), kSetupRequestMax);
}

bool IsValidUnitName(std::string_view name) {
  // The excluded characters delimit a request: a name holding ">" would seem to end its argument
  // early. An empty name passes.
  return name.size() <= kUnitNameMax && name.find_first_of("()<>") == std::string_view::npos;
}

std::optional<std::string> SaveUnitNameRequest(std::string_view name) {
  if (!IsValidUnitName(name)) return std::nullopt;
  return FormatRequest("SaveUN", name, kSetupRequestMax);
}

}  // namespace vq::protocol
