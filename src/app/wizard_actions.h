#pragma once
// How the main menu builds the two wizards: each time afresh, with the ports given on the command
// line tried first.

#include <string>
#include <vector>

#include "shell/main_menu_dlg.h"

namespace vq::app {

MainMenuActions WizardActions(std::vector<std::string> givenPorts);

}  // namespace vq::app
