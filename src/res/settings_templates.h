#pragma once
// The settings tabs of the setup wizard's second page: the network page (145), the input and output
// hosts with their port tabs (176, 178) and sub pages (1004, 179), and the System page (182).

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int kIddSetupTcpIp = 145;
inline constexpr int kIddSetupInputMain = 176;
inline constexpr int kIddSetupOutputMain = 178;
inline constexpr int kIddSetupOutputSub = 179;
inline constexpr int kIddSetupSystemMain = 182;
inline constexpr int kIddSetupInputSub = 1004;

// The tab control of page 2 and of both port-tab hosts.
inline constexpr int kIdcSettingsTab = 1034;
// The progress and result line of the input, output and System pages, and the network page's result.
inline constexpr int kIdcSettingsResult = 1039;

// Input page (1004).
inline constexpr int kIdcInputEdidTitle = 1058;
inline constexpr int kIdcInputDefault = 1057;
inline constexpr int kIdcInputCopyHdmi = 1056;
inline constexpr int kIdcInputCopyCat = 1059;
inline constexpr int kIdcInputEdidList = 1036;
inline constexpr int kIdcInputSet = 1041;
inline constexpr int kIdcInputStatusTitle = 1055;
inline constexpr int kIdcInputLink = 1010;
inline constexpr int kIdcInputHdcp = 1011;
inline constexpr int kIdcInputVideo = 1012;
inline constexpr int kIdcInputUpdate = 1019;
inline constexpr int kIdcInputConsole = 1013;

// Output page (179).
inline constexpr int kIdcOutputInputTitle = 1060;
inline constexpr int kIdcOutputInput1 = 1061;  // to 1068 for input 8
inline constexpr int kIdcOutputSettingTitle = 1069;
inline constexpr int kIdcOutputDbg = 1042;
inline constexpr int kIdcOutputCatPower = 1037;
inline constexpr int kIdcOutputVideoMode = 1038;
inline constexpr int kIdcOutputHdmiTitle = 1059;
inline constexpr int kIdcOutputHdmiDisplay = 1013;
inline constexpr int kIdcOutputHdmiHpd = 1014;
inline constexpr int kIdcOutputHdmiDdc = 1012;
inline constexpr int kIdcOutputHdmiLink = 1010;
inline constexpr int kIdcOutputHdmiHdcp = 1011;
inline constexpr int kIdcOutputCatTitle = 1070;
inline constexpr int kIdcOutputCatDisplay = 1018;
inline constexpr int kIdcOutputCatHpd = 1020;
inline constexpr int kIdcOutputCatDdc = 1017;
inline constexpr int kIdcOutputCatLink = 1015;
inline constexpr int kIdcOutputCatHdcp = 1016;
inline constexpr int kIdcOutputUpdate = 1019;
inline constexpr int kIdcOutputLog = 1009;

// System page (182).
inline constexpr int kIdcSystemPower = 1036;
inline constexpr int kIdcSystemFrontPanel = 1037;
inline constexpr int kIdcSystemIrSource = 1038;
inline constexpr int kIdcSystemDefaultEdid = 1040;
inline constexpr int kIdcSystemSet = 1056;

// Network page (145).
inline constexpr int kIdcNetIp = 1021;
inline constexpr int kIdcNetMask = 1022;
inline constexpr int kIdcNetGateway = 1023;
inline constexpr int kIdcNetPort = 1031;
inline constexpr int kIdcNetApply = 1037;
inline constexpr int kIdcNetMacTick = 1053;
inline constexpr int kIdcNetIpTick = 1042;
inline constexpr int kIdcNetMaskTick = 1043;
inline constexpr int kIdcNetGatewayTick = 1044;
inline constexpr int kIdcNetPortTick = 1045;
inline constexpr int kIdbTick = 161;  // the green tick, 25 x 20 pixels
inline constexpr int kIdcNetMac[6] = {1046, 1047, 1048, 1050, 1051, 1052};

const ui::DialogTemplate& SetupTcpIpTemplate();
const ui::DialogTemplate& SetupInputMainTemplate();
const ui::DialogTemplate& SetupOutputMainTemplate();
const ui::DialogTemplate& SetupSystemMainTemplate();
const ui::DialogTemplate& SetupInputSubTemplate();
const ui::DialogTemplate& SetupOutputSubTemplate();

}  // namespace vq::res
