#pragma once
// A framework dialog as Windows builds it: the in-memory DLGTEMPLATEEX of a template, and the native
// class and style bits of each kind of control. Pure functions: the tests compare the native dialogs
// against the same answers.

#include "ui/win32/windows_headers.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/dialog_template.h"

namespace ui::win32 {

struct NativeControl {
  std::wstring Class;  // the window class Windows creates the control with
  DWORD Style = 0;
  DWORD ExStyle = 0;
};

// The native control of a framework control kind and style bits.
NativeControl NativeControlOf(ControlKind kind, std::uint32_t style);

// The window style of a dialog from its template style (ds::), always with the template's font.
DWORD DialogStyleOf(std::uint32_t dialogStyle);

// The DLGTEMPLATEEX of a dialog at bounds (dialog units; a page's place in its parent, a top-level
// window's size) holding the controls as they are now (text, visibility, enabled state). The buffer is
// DWORD-aligned and ready for CreateDialogIndirectParamW.
std::vector<DWORD> BuildDialogTemplate(const DialogTemplate& t, const std::string& caption, const Rect& bounds,
                                       const std::vector<const Control*>& controls);

}  // namespace ui::win32
