// The network settings record lives with the shell, where the setup controller and the network page
// both reach it; this name stays for the code that includes it from here.
#pragma once

#include "shell/net_settings_record.h"
