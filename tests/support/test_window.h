#pragma once
// The host window and helpers now live with the rest of the test support.
#include "support/host_window.h"
