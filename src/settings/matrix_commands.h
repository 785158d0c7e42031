// Texts of the matrix commands: one line of upper-case ASCII ending in "\r".
#pragma once

#include <string>
#include <string_view>

namespace vq {

// Ports count from 1 to 8; kAllPorts addresses all eight at once (the letter A in place of the number).
inline constexpr int kAllPorts = 0;

// Where an input takes its EDID from: a built-in entry, or a copy from an output's HDMI or CAT5e/6 side.
enum class EdidSource : int { BuiltIn = 0, HdmiOutput = 1, CatOutput = 2 };
enum class VideoMode : char { Auto = 'A', ForcedDvi = 'D', Bypass = 'H' };

// "%02d": how ports, inputs and numbers are written in commands and shown in titles.
std::string TwoDigits(int value);

std::string InputStatusCommand(int input);               // "STMI03\r"
std::string OutputStatusCommand(int output);             // "STMO03\r"
std::string SystemStatusCommand();                       // "STMC\r"
std::string RouteCommand(int output, int input);         // "SPO 02SI05\r", "SPOASI05\r"
std::string DbgCommand(int output, bool on);             // "SPO02DBGON\r"
std::string CatPowerCommand(int output, bool on);        // "SPO02CATPWROFF\r"
std::string VideoModeCommand(int output, VideoMode mode);  // "SPO02HFMD\r"
std::string EdidCommand(int input, EdidSource source, int number);  // "SPCEDID03D02\r", "SPCEDIDAH01\r"
std::string PowerCommand(bool on);                       // "PN\r", "PF\r"
std::string FrontPanelCommand(bool enabled);             // "SPCFBE\r", "SPCFBD\r"
std::string IrSourceCommand(int source);                 // "SPCBIRS1\r"
std::string FactoryDefaultCommand(int edid);             // 0: "SPCDF\r"; 1 to 14: "SPCDF05\r"
// A lone carriage return: the pages send it once when a long reply is slow to come.
inline constexpr std::string_view kLoneReturn = "\r";
// The tag that closes the unit's answer to a command.
inline constexpr std::string_view kReplyEnd = "</user>";
// What the unit answers to a value it does not take.
inline constexpr std::string_view kRefused = "Out of range";

}  // namespace vq
