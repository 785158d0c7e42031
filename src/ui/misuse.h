#pragma once
// Mistakes in the use of the framework that must not pass in silence.
//
// Two grades, both for debug builds (without NDEBUG); a release build checks nothing here:
// - FailLoudly: a mistake that would corrupt the program's state (a control that does not exist, the
//   UI thread's structures touched from another thread). It prints one line on standard error and aborts.
// - ReportMisuse: a mistake that is survivable but hides a fault (a window that outlives its loop, or
//   is taken down by a base class's destructor so its own OnDestroy never runs). It goes to the handler
//   in use: one line on standard error unless a handler is set. Tests make it fatal with
//   SetMisuseHandler(AbortOnMisuse), or collect the lines with a handler of their own.

#include <functional>
#include <string>

namespace ui {

#ifdef NDEBUG
inline constexpr bool kCheckMisuse = false;
#else
inline constexpr bool kCheckMisuse = true;
#endif

using MisuseHandler = std::function<void(const std::string& line)>;

// Installs a handler (an empty one: standard error again) and gives back the one it replaces.
// UI thread; set it before windows are destroyed, not while.
MisuseHandler SetMisuseHandler(MisuseHandler handler);
void ReportMisuse(const std::string& line);
// A ready-made handler that prints the line and aborts.
[[noreturn]] void AbortOnMisuse(const std::string& line);
[[noreturn]] void FailLoudly(const std::string& line);

}  // namespace ui
