/*
 * Gives the numbers by which the download wizard's dialogs, controls and pictures are known, and
 * declares the functions that return its four templates. The templates are built from these same
 * constants, so code that looks a control up by its constant follows a renumbering.
 */
#pragma once
// The firmware download wizard (dialog 129) and its three pages (130, 133, 137).

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int kIddDownloadMain = 129;
inline constexpr int kIddDownloadSub1 = 130;
inline constexpr int kIddDownloadSub2 = 133;
inline constexpr int kIddDownloadSub3 = 137;

// Every page: its title line.
inline constexpr int kIdcDownloadTitle = 1004;

// Page 130, "Step1 : Cable Connection".
inline constexpr int kIdcDownloadLinkList = 1005;
inline constexpr int kIdcDownloadReconnect = 1025;
inline constexpr int kIdcDownloadDeviceName = 1007;
inline constexpr int kIdcDownloadBootVersion = 1008;
inline constexpr int kIdbDownloadConnection = 158;

// Page 133, "Step2 : Firmware File Open".
inline constexpr int kIdcDownloadCurrentName = 1011;
inline constexpr int kIdcDownloadCurrentVersion = 1012;
inline constexpr int kIdcDownloadCurrentDate = 1013;
inline constexpr int kIdcDownloadAutoUpdate = 1027;
inline constexpr int kIdcDownloadFetchStatus = 1017;
inline constexpr int kIdcDownloadImagePath = 1009;
inline constexpr int kIdcDownloadOpen = 1010;
inline constexpr int kIdcDownloadNewName = 1014;
inline constexpr int kIdcDownloadNewVersion = 1015;
inline constexpr int kIdcDownloadNewDate = 1016;
inline constexpr int kIdbDownloadFile = 135;

// Page 137, "Last Step : Firmware Download".
inline constexpr int kIdcDownloadProgress = 1018;
// The same number as kIdcDownloadImagePath on page 133, so a lookup has to start from the right
// page: the number alone does not identify the control.
inline constexpr int kIdcDownloadLog = 1009;
inline constexpr int kIdbDownloadProgress = 138;

// Each function returns a reference to one static object, which callers share and must not free.
const ui::DialogTemplate& DownloadMainTemplate();
const ui::DialogTemplate& DownloadSub1Template();
const ui::DialogTemplate& DownloadSub2Template();
const ui::DialogTemplate& DownloadSub3Template();

}  // namespace vq::res
