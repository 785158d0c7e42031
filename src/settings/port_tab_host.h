// The "Input Control" and "Output Control" pages (dialogs 176, 178): a tab control with one tab per
// port and an ALL tab along the bottom, and above it one sub page that shows whichever port is
// chosen. The port tabs never create windows; the sub page only hears which tab is current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/setup_input_sub.h"
#include "settings/setup_output_sub.h"
#include "ui/window.h"

namespace vq {

class PortTabHost : public ui::Dialog {
 public:
  ~PortTabHost() override;

 protected:
  // sub: the host's sub page, created as its child at its start. The host registers the sub page,
  // which takes the replies, with registerMessage, and tells it the chosen tab with selectMessage.
  PortTabHost(const ui::DialogTemplate& t, ui::Dialog& sub, std::uint32_t registerMessage,
              std::uint32_t selectMessage)
      : Dialog(t), Sub_(sub), Register_(registerMessage), Select_(selectMessage) {}
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;

 private:
  ui::Dialog& Sub_;
  std::uint32_t Register_;
  std::uint32_t Select_;
};

class CSetupInputMain final : public PortTabHost {
 public:
  CSetupInputMain();
  ~CSetupInputMain() override;
  CSetupInputSub& Sub() { return Sub_; }

 private:
  CSetupInputSub Sub_;
};

class CSetupOutputMain final : public PortTabHost {
 public:
  CSetupOutputMain();
  ~CSetupOutputMain() override;
  CSetupOutputSub& Sub() { return Sub_; }

 private:
  CSetupOutputSub Sub_;
};

// Nine port tabs, " 01 " to " 08 " and " ALL ".
const std::vector<std::string>& PortTabTexts();

// Places a page over a tab control's display area and shows it.
void PlaceOverTab(ui::Window& page, const ui::Control& tab);

}  // namespace vq
