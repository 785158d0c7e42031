#pragma once
// windows.h after the framework's headers: it defines several of the framework's own names (IDOK,
// VK_TAB, WM_COMMAND, SC_CLOSE, ...) as macros, with the same values. Whatever includes both includes
// this file first, and names those constants unqualified below it.

#include "ui/dialog.h"
#include "ui/window.h"

#include <windows.h>
#include <commctrl.h>
