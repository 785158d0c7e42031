/*
 * Builds the text of each command from plain numbers and enums, keeping no state and checking no
 * ranges. Numbers pass through TwoDigits; commands that can address all ports at once use Port or
 * their own test to write A in place of the number.
 */
#include "settings/matrix_commands.h"

#include <cstdio>

namespace vq {

std::string TwoDigits(int value) {
  // The longest int, -2147483648, has 11 characters, so 12 bytes hold it with its NUL.
  char text[12];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

namespace {

std::string Port(int port) { return port == kAllPorts ? std::string("A") : TwoDigits(port); }

std::string OnOff(bool on) { return on ? "ON\r" : "OFF\r"; }

}  // namespace

std::string InputStatusCommand(int input) { return "STMI" + TwoDigits(input) + "\r"; }
std::string OutputStatusCommand(int output) { return "STMO" + TwoDigits(output) + "\r"; }
std::string SystemStatusCommand() { return "STMC\r"; }

std::string RouteCommand(int output, int input) {
  // Only the single-output form carries a blank after SPO.
  const std::string target = output == kAllPorts ? std::string("SPOA") : "SPO " + TwoDigits(output);
  return target + "SI" + TwoDigits(input) + "\r";
}

std::string DbgCommand(int output, bool on) { return "SPO" + Port(output) + "DBG" + OnOff(on); }
std::string CatPowerCommand(int output, bool on) { return "SPO" + Port(output) + "CATPWR" + OnOff(on); }

std::string VideoModeCommand(int output, VideoMode mode) {
  // The enumerator's value is itself the letter sent.
  return "SPO" + Port(output) + "HFM" + static_cast<char>(mode) + "\r";
}

std::string EdidCommand(int input, EdidSource source, int number) {
  // Indexed by the EdidSource value, so the letters must keep the enum's order: input 3,
  // CatOutput, number 5 gives "SPCEDID03C05\r".
  static constexpr char kSourceLetters[] = {'D', 'H', 'C'};
  return "SPCEDID" + Port(input) + kSourceLetters[static_cast<int>(source)] + TwoDigits(number) + "\r";
}

std::string PowerCommand(bool on) { return on ? "PN\r" : "PF\r"; }
std::string FrontPanelCommand(bool enabled) { return enabled ? "SPCFBE\r" : "SPCFBD\r"; }
std::string IrSourceCommand(int source) { return "SPCBIRS" + std::to_string(source) + "\r"; }

std::string FactoryDefaultCommand(int edid) {
  return edid == 0 ? std::string("SPCDF\r") : "SPCDF" + TwoDigits(edid) + "\r";
}

}  // namespace vq
