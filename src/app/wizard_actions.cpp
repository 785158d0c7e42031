/*
 * Each factory captures its own copy of the port list, so it can run after this call has returned.
 */
#include "app/wizard_actions.h"

#include "firmware/download_main.h"
#include "setup/setup_main.h"

namespace vq::app {

MainMenuActions WizardActions(std::vector<std::string> givenPorts) {
  return {[givenPorts] { return CDownloadMain::Make(givenPorts); },
          [givenPorts] { return CSetupMain::Make(givenPorts); }};
}

}  // namespace vq::app
