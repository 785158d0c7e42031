// The configuration sequences: reading the unit's network settings, writing and applying new ones,
// and storing a new unit name. One request per TIMER_LINK state, the next only once the previous one
// was acknowledged; each ends in the idle state, except a network update over TCP/IP, after which the
// unit restarts its network and the user connects again.
#include <variant>

#include "protocol/command_table.h"
#include "res/setup_texts.h"
#include "setup/setup_main.h"
#include "shell/messages.h"

namespace vq {

namespace {

using protocol::SetupRequestKind;

constexpr const char* kSerialUpdatedText = "TCP/IP Network Setting is updated!";

}  // namespace

bool CSetupMain::OnSequenceMessage(const ui::Message& message) {
  switch (message.Id) {
    case WM_SETUP_NET_SAVE: {
      // Only the registered network page saves; the record stays the page's.
      const auto* record = reinterpret_cast<const NetSettingsRecord*>(message.WParam);
      if (NetPage_ == 0 || record == nullptr) return true;
      NetRecord_ = record;
      SetupState_ = kSaveIp;
      return true;
    }
    case WM_SETUP_SAVE_UNIT_NAME:
      // A name the unit would read as framing, or one too long for it, is never sent.
      if (!std::holds_alternative<std::string>(message.Data) || !protocol::IsValidUnitName(message.Text())) {
        return true;
      }
      UnitName_ = message.Text();
      SetupState_ = kSaveUnitName;
      return true;
    default:
      return false;
  }
}

// The network read: the MAC address first, the port last.
const CSetupMain::NextRead CSetupMain::kNetworkReads[] = {
    {kWaitMac, SetupRequestKind::ReadIP, kWaitIp},
    {kWaitIp, SetupRequestKind::ReadSM, kWaitMask},
    {kWaitMask, SetupRequestKind::ReadDG, kWaitGateway},
    {kWaitGateway, SetupRequestKind::ReadPT, kWaitPort},
};

bool CSetupMain::SequenceTick() {
  if (ReadChainTick(kNetworkReads)) return true;
  switch (SetupState_) {
    case kReadMac:
      SendRead(SetupRequestKind::ReadMC, kWaitMac);
      return true;
    case kWaitPort:
    case kWaitUnitNameSaved:
      if (WaitDone()) SendOpenAndIdle();
      return true;

    case kSaveIp:
      if (NetRecord_ == nullptr) {
        SetupState_ = kIdle;
        return true;
      }
      SendSave(SetupRequestKind::SaveIP, NetRecord_->Ip, kWaitIpSaved);
      return true;
    case kWaitIpSaved:
      if (WaitDone()) SendSave(SetupRequestKind::SaveSM, NetRecord_->Mask, kWaitMaskSaved);
      return true;
    case kWaitMaskSaved:
      if (WaitDone()) SendSave(SetupRequestKind::SaveDG, NetRecord_->Gateway, kWaitGatewaySaved);
      return true;
    case kWaitGatewaySaved:
      if (!WaitDone()) return true;
      Sender_.Send(protocol::SavePortRequest(NetRecord_->TcpPort()), SetupRequestKind::SavePT);
      SetupState_ = kWaitPortSaved;
      return true;
    case kWaitPortSaved:
      if (WaitDone()) SendRead(SetupRequestKind::AppNET, kWaitApplied);
      return true;
    case kWaitApplied:
      if (WaitDone()) Applied();
      return true;

    case kSaveUnitName:
      Sender_.Send(protocol::SaveUnitNameRequest(UnitName_).value_or(std::string()), SetupRequestKind::SaveUN);
      SetupState_ = kWaitUnitNameSaved;
      return true;

    default:
      return false;
  }
}

void CSetupMain::SendSave(SetupRequestKind kind, const std::array<std::uint8_t, 4>& value, int nextState) {
  Sender_.Send(protocol::SaveAddressRequest(kind, value).value_or(std::string()), kind);
  SetupState_ = nextState;
}

// The unit took its new network settings and restarts its network.
void CSetupMain::Applied() {
  Link_.ArmRestorePeriod();
  if (Tcp()) {
    // The connection in use is gone with the old settings; the user reconnects from page 1.
    ShowStatus(res::kSetupNetRebootText);
    CloseLink();
    SetupState_ = kSearch;
  } else {
    ShowStatus(kSerialUpdatedText);
    // Kind open, nothing sent: the keep-alive of the idle state asks next.
    Sender_.Reset();
    SetupState_ = kIdle;
  }
  SetTimer(TIMER_LINK, kRestartPauseMs);
}

}  // namespace vq
