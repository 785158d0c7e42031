#pragma once
// Whether this user can open a serial port: the link's own diagnosis, so that vqctl and the wizards
// tell the same thing.

#include "link/port_diagnosis.h"
