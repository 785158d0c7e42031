/*
 * Checks the exact text each command builder returns, pairing calls with the strings expected.
 * Ports are padded to two digits, kAllPorts becomes a single A, and every text ends in a carriage
 * return.
 */
#include "settings/matrix_commands.h"

#include <gtest/gtest.h>

namespace {

using namespace vq;

TEST(MatrixCommands, Texts) {
  struct Row {
    std::string Got;
    const char* Want;
  };
  // Only the route to a numbered port has a blank after SPO; factory default 0 adds no number,
  // while 14 is appended.
  const Row rows[] = {
      {InputStatusCommand(3), "STMI03\r"},
      {OutputStatusCommand(8), "STMO08\r"},
      {SystemStatusCommand(), "STMC\r"},
      {RouteCommand(2, 5), "SPO 02SI05\r"},
      {RouteCommand(kAllPorts, 5), "SPOASI05\r"},
      {DbgCommand(1, true), "SPO01DBGON\r"},
      {DbgCommand(kAllPorts, false), "SPOADBGOFF\r"},
      {CatPowerCommand(4, false), "SPO04CATPWROFF\r"},
      {CatPowerCommand(kAllPorts, true), "SPOACATPWRON\r"},
      {VideoModeCommand(2, VideoMode::ForcedDvi), "SPO02HFMD\r"},
      {VideoModeCommand(kAllPorts, VideoMode::Bypass), "SPOAHFMH\r"},
      {EdidCommand(3, EdidSource::BuiltIn, 2), "SPCEDID03D02\r"},
      {EdidCommand(1, EdidSource::HdmiOutput, 8), "SPCEDID01H08\r"},
      {EdidCommand(kAllPorts, EdidSource::CatOutput, 1), "SPCEDIDAC01\r"},
      {PowerCommand(true), "PN\r"},
      {PowerCommand(false), "PF\r"},
      {FrontPanelCommand(false), "SPCFBD\r"},
      {IrSourceCommand(2), "SPCBIRS2\r"},
      {FactoryDefaultCommand(0), "SPCDF\r"},
      {FactoryDefaultCommand(14), "SPCDF14\r"},
  };
  // Got is a std::string, so this compares characters, not pointers.
  for (const Row& row : rows) EXPECT_EQ(row.Got, row.Want);
  // Ten visible places, blank included, plus the carriage return.
  EXPECT_EQ(RouteCommand(2, 5).size(), 11u);
}

}  // namespace
