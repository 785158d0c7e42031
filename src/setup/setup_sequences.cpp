// The configuration sequences: reading the unit's network settings, writing and applying new ones,
// and storing a new unit name. One request per TIMER_LINK state, the next only once the previous one
// was acknowledged; each ends in the idle state, except a network update over TCP/IP, after which the
// unit restarts its network and the user connects again.
#include <variant>

#include "protocol/command_table.h"
#include "setup/setup_main.h"
#include "shell/messages.h"

namespace vq {

namespace {

using protocol::SetupRequestKind;

constexpr const char* kTcpRebootText = "Rebooting... Please reconnect TCP/IP after 10 seconds later!!! ";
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

bool CSetupMain::SequenceTick() {
  switch (SetupState_) {
    case kReadMac:
      SendRead(SetupRequestKind::ReadMC, kWaitMac);
      return true;
    case kWaitMac:
      Wait([](CSetupMain& w) { w.SendRead(SetupRequestKind::ReadIP, kWaitIp); });
      return true;
    case kWaitIp:
      Wait([](CSetupMain& w) { w.SendRead(SetupRequestKind::ReadSM, kWaitMask); });
      return true;
    case kWaitMask:
      Wait([](CSetupMain& w) { w.SendRead(SetupRequestKind::ReadDG, kWaitGateway); });
      return true;
    case kWaitGateway:
      Wait([](CSetupMain& w) { w.SendRead(SetupRequestKind::ReadPT, kWaitPort); });
      return true;
    case kWaitPort:
      Wait([](CSetupMain& w) { w.SendOpenAndIdle(); });
      return true;

    case kSaveIp:
      if (NetRecord_ == nullptr) {
        SetupState_ = kIdle;
        return true;
      }
      Sender_.Send(*protocol::SaveAddressRequest(SetupRequestKind::SaveIP, NetRecord_->Ip), SetupRequestKind::SaveIP);
      SetupState_ = kWaitIpSaved;
      return true;
    case kWaitIpSaved:
      Wait([](CSetupMain& w) {
        w.Sender_.Send(*protocol::SaveAddressRequest(SetupRequestKind::SaveSM, w.NetRecord_->Mask),
                       SetupRequestKind::SaveSM);
        w.SetupState_ = kWaitMaskSaved;
      });
      return true;
    case kWaitMaskSaved:
      Wait([](CSetupMain& w) {
        w.Sender_.Send(*protocol::SaveAddressRequest(SetupRequestKind::SaveDG, w.NetRecord_->Gateway),
                       SetupRequestKind::SaveDG);
        w.SetupState_ = kWaitGatewaySaved;
      });
      return true;
    case kWaitGatewaySaved:
      Wait([](CSetupMain& w) {
        w.Sender_.Send(protocol::SavePortRequest(w.NetRecord_->TcpPort()), SetupRequestKind::SavePT);
        w.SetupState_ = kWaitPortSaved;
      });
      return true;
    case kWaitPortSaved:
      Wait([](CSetupMain& w) { w.SendRead(SetupRequestKind::AppNET, kWaitApplied); });
      return true;
    case kWaitApplied:
      Wait([](CSetupMain& w) { w.Applied(); });
      return true;

    case kSaveUnitName:
      Sender_.Send(protocol::SaveUnitNameRequest(UnitName_).value_or(std::string()), SetupRequestKind::SaveUN);
      SetupState_ = kWaitUnitNameSaved;
      return true;
    case kWaitUnitNameSaved:
      Wait([](CSetupMain& w) { w.SendOpenAndIdle(); });
      return true;

    default:
      return false;
  }
}

// The unit took its new network settings and restarts its network.
void CSetupMain::Applied() {
  Link_.ArmRestorePeriod();
  if (Tcp()) {
    // The connection in use is gone with the old settings; the user reconnects from page 1.
    ShowStatus(kTcpRebootText);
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
