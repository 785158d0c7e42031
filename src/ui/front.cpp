/*
 * Holds the process-wide front pointer, null until SetFront stores one.
 */
#include "ui/front.h"

namespace ui {

namespace {
Front* g_front = nullptr;
}  // namespace

Front* CurrentFront() { return g_front; }
void SetFront(Front* front) { g_front = front; }

}  // namespace ui
