#pragma once
// Process-wide window handles: where the channel threads post, and the setup wizard's window.
// The open wizard sets them on the UI thread; the channel threads read them, hence atomics.

#include <atomic>

#include "ui/message.h"

namespace vq {

inline std::atomic<ui::WindowId> g_hSerialNotifyWnd{0};
inline std::atomic<ui::WindowId> g_hTcpNotifyWnd{0};
inline std::atomic<ui::WindowId> g_hSetupWnd{0};

}  // namespace vq
