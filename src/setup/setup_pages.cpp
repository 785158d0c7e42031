#include "setup/setup_pages.h"

#include <algorithm>
#include <memory>

#include "link/tcpip_connection_dlg.h"
#include "protocol/command_table.h"
#include "res/link_texts.h"
#include "res/settings_templates.h"
#include "shell/messages.h"

namespace vq {

namespace {

constexpr std::size_t kUnitNameBuffer = 19;  // received names; the buffer holds 20 bytes with the end
constexpr int kTcpIpIndex = 1;
constexpr std::string_view kFraming = "()<>";
constexpr const char* kNameRefusedText = "Not applied: a unit name cannot hold ( ) < >";

// At most n bytes of text, never ending inside a UTF-8 sequence.
std::string Leading(const std::string& text, std::size_t n) {
  if (text.size() <= n) return text;
  std::size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

CSetupSub1::CSetupSub1() : CWizardPage(res::SetupSub1Template()) {}

CSetupSub1::~CSetupSub1() { Destroy(); }

std::string CSetupSub1::ModelName(const std::string& deviceName) {
  return deviceName.find("Veriv") != std::string::npos ? "VQ-VELKOR9" : deviceName;
}

bool CSetupSub1::OnInitDialog() {
  ui::Control& ports = Item(res::kIdcSetupPortList);
  ports.SetItems({res::kLinkUsbText, res::kLinkTcpIpText, res::kLinkRs232Text});  // the index is the LinkType
  ports.SetSelection(0);
  Item(res::kIdcSetupReconnect).Enable(false);
  Item(res::kIdcSetupDeviceName).SetText("DEVICE NOT DETECTED");
  for (int id : {res::kIdcSetupFpgaVersion, res::kIdcSetupAppVersion, res::kIdcSetupReleaseDate,
                 res::kIdcSetupBootVersion}) {
    Item(id).SetText("NONE");
  }
  Item(res::kIdcSetupNewName).SetTextLimit(res::kSetupNameLimit);
  Post(WM_PAGE1_READY, Id());
  return true;
}

bool CSetupSub1::PreTranslateMessage(ui::Message& message) {
  if (message.Target != Id()) return CWizardPage::PreTranslateMessage(message);
  switch (message.Id) {
    case ui::WM_KEYDOWN:
      // Neither Enter nor Esc may close the wizard from here: both move the focus on.
      if (message.WParam == ui::VK_RETURN || message.WParam == ui::VK_ESCAPE) message.WParam = ui::VK_TAB;
      break;
    case WM_DEV_NAME:
      // Shown with the unit name that follows it.
      DeviceName_ = ModelName(message.Text());
      break;
    case WM_DEV_UNIT_NAME:
      UnitName_ = Leading(message.Text(), kUnitNameBuffer);
      ShowNameLine();
      Item(res::kIdcSetupNewName).SetText(UnitName_);
      break;
    case WM_DEV_BOOT_VERSION:
      Item(res::kIdcSetupBootVersion).SetText(res::kVersionPrefix + message.Text());
      break;
    case WM_DEV_APP_VERSION:
      Item(res::kIdcSetupAppVersion).SetText(res::kVersionPrefix + message.Text());
      break;
    case WM_DEV_FPGA_VERSION:
      Item(res::kIdcSetupFpgaVersion).SetText(res::kVersionPrefix + message.Text());
      break;
    case WM_DEV_RELEASE_DATE:
      Item(res::kIdcSetupReleaseDate).SetText(message.Text());
      break;
    case WM_DEV_LOST:
      // The boot loader version stays: it is what the unit had.
      Item(res::kIdcSetupDeviceName).SetText("DISCONNECTED");
      Item(res::kIdcSetupFpgaVersion).SetText("LOST");
      Item(res::kIdcSetupAppVersion).SetText("LOST");
      Item(res::kIdcSetupReleaseDate).SetText("SIGNAL");
      break;
    case WM_SETUP_UNIT_NAME_SAVED:
      ShowNameLine();
      break;
    default:
      break;
  }
  return CWizardPage::PreTranslateMessage(message);
}

void CSetupSub1::OnCommand(int controlId, ui::Notify code) {
  if (controlId == res::kIdcSetupPortList && code == ui::Notify::SelChange) {
    OnPortListChanged();
  } else if (controlId == res::kIdcSetupReconnect && code == ui::Notify::Clicked) {
    // Left enabled after another link was chosen; then it does nothing.
    if (Item(res::kIdcSetupPortList).Selection() == kTcpIpIndex) OpenTcpDialog();
  } else if (controlId == res::kIdcSetupNewName && code == ui::Notify::EditChange) {
    OnNewNameEdited();
  } else if (controlId == res::kIdcSetupApply && code == ui::Notify::Clicked) {
    Apply();
  } else {
    CWizardPage::OnCommand(controlId, code);
  }
}

void CSetupSub1::OnPortListChanged() {
  const int index = Item(res::kIdcSetupPortList).Selection();
  if (index < 0) return;
  Post(WM_SET_LINK, static_cast<std::uintptr_t>(index));
  if (index != kTcpIpIndex) return;
  Item(res::kIdcSetupReconnect).Enable(true);
  OpenTcpDialog();
}

void CSetupSub1::OpenTcpDialog() {
  auto dialog = std::make_unique<CTcpIpConnectionDlg>();
  dialog->PortEditable = true;  // the setup side may reach the unit on another port
  ui::OpenModal(this, std::move(dialog));
}

// The unit reads "(", ")", "<" and ">" as framing, so the field takes none of them.
void CSetupSub1::OnNewNameEdited() {
  ui::Control& edit = Item(res::kIdcSetupNewName);
  const std::string& typed = edit.Text();
  if (typed.find_first_of(kFraming) == std::string::npos) return;
  std::size_t caret = edit.Caret();
  std::string kept;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (kFraming.find(typed[i]) == std::string_view::npos) {
      kept += typed[i];
    } else if (i < edit.Caret()) {
      --caret;
    }
  }
  edit.SetText(kept);
  edit.SetCaret(caret);
}

void CSetupSub1::Apply() {
  const std::string name = Leading(Item(res::kIdcSetupNewName).Text(), protocol::kUnitNameMax);
  // A name that came in with framing characters is not sent back as it is; the name line, where a
  // saved name shows, says why nothing happened.
  if (!protocol::IsValidUnitName(name)) {
    Item(res::kIdcSetupDeviceName).SetText(kNameRefusedText);
    return;
  }
  UnitName_ = name;
  Post(WM_SETUP_SAVE_UNIT_NAME, 0, 0, UnitName_);
}

void CSetupSub1::ShowNameLine() { Item(res::kIdcSetupDeviceName).SetText(DeviceName_ + ":" + UnitName_); }

bool CSetupSub2::OnInitDialog() {
  Tabs_.InsertTabs();
  if (!Tabs_.CreatePages()) return false;
  Tabs_.ShowPage(0);
  Post(WM_PAGE2_READY, Id());
  return true;
}

bool CSetupSub2::PreTranslateMessage(ui::Message& message) {
  // Once the link answers, the page on top reads the unit as if it had just been chosen.
  if (message.Target == Id() && message.Id == WM_SETUP_LINK_READY) {
    const int selected = Item(res::kIdcSettingsTab).Selection();
    Post(WM_SETUP_TAB_CHANGED, static_cast<std::uintptr_t>(selected < 0 ? 0 : selected));
  }
  return CWizardPage::PreTranslateMessage(message);
}

void CSetupSub2::OnCommand(int controlId, ui::Notify code) {
  if (controlId == res::kIdcSettingsTab && code == ui::Notify::TabSelChange) {
    Tabs_.OnSelChange();
    return;
  }
  CWizardPage::OnCommand(controlId, code);
}

}  // namespace vq
