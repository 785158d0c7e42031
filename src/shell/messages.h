#pragma once
// The program's own window messages. The numbers are fixed: pages, wizards, dialogs and the channel
// threads all speak them, so they live in this one place.

#include <cstdint>

namespace vq {

// Channels to the open wizard.
inline constexpr std::uint32_t WM_SERIAL_RX = 1027;
inline constexpr std::uint32_t WM_TCP_RX = 1028;
inline constexpr std::uint32_t WM_TCP_CLOSED = 1029;
inline constexpr std::uint32_t WM_TCP_CONNECT_DONE = 1030;

// Pages and the TCP/IP connection dialog to their wizard.
inline constexpr std::uint32_t WM_PAGE1_READY = 1034;
inline constexpr std::uint32_t WM_PAGE2_READY = 1035;
inline constexpr std::uint32_t WM_PAGE3_READY = 1036;
inline constexpr std::uint32_t WM_TCPDLG_READY = 1037;

// The unit's identity, from a controller to its pages.
inline constexpr std::uint32_t WM_DEV_NAME = 1044;
inline constexpr std::uint32_t WM_DEV_UNIT_NAME = 1045;
inline constexpr std::uint32_t WM_DEV_BOOT_VERSION = 1046;
inline constexpr std::uint32_t WM_DEV_LOST = 1047;
inline constexpr std::uint32_t WM_DEV_APP_VERSION = 1048;
inline constexpr std::uint32_t WM_DEV_RELEASE_DATE = 1049;

// Firmware download.
inline constexpr std::uint32_t WM_BLOCK_TOTAL = 1050;
inline constexpr std::uint32_t WM_BLOCK_PROGRESS = 1051;
inline constexpr std::uint32_t WM_PROGRESS_TEXT = 1052;
inline constexpr std::uint32_t WM_DL_SET_VERSION = 1053;
inline constexpr std::uint32_t WM_DL_SET_DATE = 1054;
inline constexpr std::uint32_t WM_SET_LINK = 1055;
inline constexpr std::uint32_t WM_TCPDLG_CLIENT = 1056;
inline constexpr std::uint32_t WM_TCPDLG_RESULT = 1057;
inline constexpr std::uint32_t WM_DL_SET_IMAGE = 1074;
// The firmware file page's web fetch, posted to the page itself (lParam the fetch's tag): a status
// text, and the end (wParam 1 with the bytes, or 0 with the error text).
inline constexpr std::uint32_t WM_DL_FETCH_STATUS = 1075;
inline constexpr std::uint32_t WM_DL_FETCH_DONE = 1076;

// Setup wizard.
inline constexpr std::uint32_t WM_SETUP_LINK_READY = 1059;
inline constexpr std::uint32_t WM_SETUP_TAB_CHANGED = 1060;
inline constexpr std::uint32_t WM_SETUP_SAVE_UNIT_NAME = 1061;
inline constexpr std::uint32_t WM_SETUP_UNIT_NAME_SAVED = 1062;
inline constexpr std::uint32_t WM_DEV_FPGA_VERSION = 1063;
inline constexpr std::uint32_t WM_SETUP_NET_REGISTER = 1104;
inline constexpr std::uint32_t WM_SETUP_NET_MAC = 1115;
inline constexpr std::uint32_t WM_SETUP_NET_IP = 1116;
inline constexpr std::uint32_t WM_SETUP_NET_MASK = 1117;
inline constexpr std::uint32_t WM_SETUP_NET_GATEWAY = 1118;
inline constexpr std::uint32_t WM_SETUP_NET_PORT = 1119;
inline constexpr std::uint32_t WM_SETUP_NET_SAVE = 1120;
inline constexpr std::uint32_t WM_SETUP_NET_IP_SAVED = 1234;
inline constexpr std::uint32_t WM_SETUP_NET_MASK_SAVED = 1235;
inline constexpr std::uint32_t WM_SETUP_NET_GATEWAY_SAVED = 1236;
inline constexpr std::uint32_t WM_SETUP_NET_PORT_SAVED = 1237;
inline constexpr std::uint32_t WM_SETUP_NET_ACTIVATE = 1264;
inline constexpr std::uint32_t WM_SETUP_LINK_CHANGED = 1284;
inline constexpr std::uint32_t WM_TCP_TARGET = 1294;
inline constexpr std::uint32_t WM_TCP_RECONNECT = 1295;

// Settings pages.
inline constexpr std::uint32_t WM_INPUT_TAB_SELECT = 2024;
inline constexpr std::uint32_t WM_SETUP_INPUT_REGISTER = 2025;
inline constexpr std::uint32_t WM_SETUP_INPUT_ACTIVATE = 2026;
inline constexpr std::uint32_t WM_SETUP_INPUT_STATUS = 2027;
inline constexpr std::uint32_t WM_SETUP_INPUT_REPLY = 2028;
inline constexpr std::uint32_t WM_SETUP_INPUT_COMMAND = 2030;
inline constexpr std::uint32_t WM_SETUP_INPUT_NUDGE = 2031;
inline constexpr std::uint32_t WM_OUTPUT_TAB_SELECT = 2034;
inline constexpr std::uint32_t WM_SETUP_OUTPUT_REGISTER = 2035;
inline constexpr std::uint32_t WM_SETUP_OUTPUT_ACTIVATE = 2036;
inline constexpr std::uint32_t WM_SETUP_COMMAND = 2037;
inline constexpr std::uint32_t WM_SETUP_OUTPUT_REPLY = 2038;
inline constexpr std::uint32_t WM_SETUP_SYSTEM_REGISTER = 2055;
inline constexpr std::uint32_t WM_SETUP_SYSTEM_ACTIVATE = 2056;
inline constexpr std::uint32_t WM_SETUP_SYSTEM_COMMAND = 2057;
inline constexpr std::uint32_t WM_SETUP_SYSTEM_REPLY = 2058;

}  // namespace vq
