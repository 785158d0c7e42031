// The page of the "System" tab (dialog 182): power, front-panel buttons and control IR source, and the
// factory default, plain or with a built-in EDID for every input.
//
// Its three timers share one tick count, one progress frame and one reply text, and none stops the
// others: a setting changed while a factory default runs counts the same ticks and reads (and empties)
// the same text.
//
// Messages: WM_SETUP_SYSTEM_ACTIVATE and WM_SETUP_SYSTEM_REPLY (the payload a reply piece) come in;
// WM_SETUP_SYSTEM_REGISTER goes to its own window and WM_SETUP_SYSTEM_COMMAND (the payload the
// command) to the setup controller.
#pragma once

#include <string>

#include "settings/reply_accumulator.h"
#include "settings/settings_page.h"
#include "settings/system_status_record.h"

namespace vq {

class CSetupSystemMain : public ui::Dialog {
 public:
  static constexpr int TIMER_SETTING = 1;
  static constexpr int TIMER_DEFAULT = 2;
  static constexpr int TIMER_DEFAULT_EDID = 3;
  static constexpr int kTickPeriodMs = 100;
  static constexpr std::size_t kPieceLimit = 1023;

  CSetupSystemMain();
  ~CSetupSystemMain() override;

  bool PreTranslateMessage(ui::Message& message) override;

  const SystemStatus& Status() const { return Status_; }
  // Whole status records taken so far: a program playing the user waits on it, as the lists show no
  // sign of a record that changed nothing.
  int RecordsTaken() const { return RecordsTaken_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
  void OnTimer(int timerId) override;

 private:
  void ShowChoices();
  void ChangeSetting(int& choice, int item, const std::string& command);
  void OnSet();
  void OnSettingTick();
  void OnDefaultTick();
  void OnDefaultEdidTick();
  // The progress frame of a tick without a result; false once the ticks are used up.
  bool CountSilentTick(int lastTick);
  void ExpectInput(int input);

  SystemStatus Status_;
  SystemStatusRecord Parser_;
  ReplyAccumulator Reply_;
  ProgressFrames Frames_;
  int Ticks_ = 0;
  // The factory default with an EDID: the inputs confirm one after the other.
  int Completed_ = 0;
  int Expected_ = 8;
  std::string ExpectedText_;
  int RecordsTaken_ = 0;
};

}  // namespace vq
