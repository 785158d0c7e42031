// The sub page of the "Output Control" tab (dialog 179), one for all nine port tabs: the routed input
// (eight buttons), the DBG, CATPWR and video mode settings, and the status of the output's HDMI and
// CAT5e/6 connectors.
//
// Messages: WM_OUTPUT_TAB_SELECT (wParam tab 0 to 8), WM_SETUP_OUTPUT_ACTIVATE and
// WM_SETUP_OUTPUT_REPLY (the payload a reply piece) come in; WM_SETUP_COMMAND (the payload the
// command) goes to the setup controller.
#pragma once

#include <string>

#include "settings/answer_counter.h"
#include "settings/matrix_commands.h"
#include "settings/output_status_record.h"
#include "settings/reply_accumulator.h"
#include "settings/settings_page.h"

namespace vq {

class CSetupOutputSub : public ui::Dialog {
 public:
  static constexpr int TIMER_COMMAND = 1;
  static constexpr int kCommandPeriodMs = 100;
  static constexpr int kAllTab = 8;
  static constexpr std::size_t kPieceLimit = 1023;
  // The hidden log keeps the newest text only: a unit left streaming at the page must not grow the
  // program without bound. Some thousands of status answers.
  static constexpr std::size_t kLogScrollBack = 256 * 1024;

  CSetupOutputSub();
  ~CSetupOutputSub() override;

  bool PreTranslateMessage(ui::Message& message) override;

  const OutputStatusTable& Table() const { return Table_; }
  // Whole status records taken so far: a program playing the user waits on it, as the lists show no
  // sign of a record that changed nothing.
  int RecordsTaken() const { return RecordsTaken_; }
  // Answers' ends ("</user>") taken so far, also those cut in two by the link: the log keeps the newest
  // text only, so counting them in it stops counting once it is full.
  int AnswersTaken() const { return Answers_.Count(); }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
  void OnTimer(int timerId) override;

 private:
  OutputPortStatus& Current() { return Table_.Ports[static_cast<std::size_t>(Table_.Current)]; }
  // The port a command addresses: 1 to 8, or all of them on the ALL tab.
  int CommandPort() const { return Table_.Current == kAllTab ? kAllPorts : Table_.Current + 1; }
  void SelectPort(int index);
  void RequestStatus();
  void TakePiece(const std::string& piece);
  void Refresh();
  void ShowInputButtons(int pushed);
  void SendSetting(const std::string& command);
  void OnCommandTick();

  OutputStatusTable Table_;
  OutputStatusRecord Parser_;
  ReplyAccumulator Reply_;
  ProgressFrames Frames_;
  int Ticks_ = 0;
  int RecordsTaken_ = 0;
  AnswerCounter Answers_;
};

}  // namespace vq
