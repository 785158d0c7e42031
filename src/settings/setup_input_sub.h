// The sub page of the "Input Control" tab (dialog 1004), one for all nine port tabs: which EDID the
// chosen input presents, its link, HDCP and video status, and the command console, a log of every
// reply in which the user can also type commands of their own.
//
// Messages: WM_INPUT_TAB_SELECT (wParam tab 0 to 8), WM_SETUP_INPUT_ACTIVATE and WM_SETUP_INPUT_REPLY
// (the payload a reply piece) come in; WM_SETUP_INPUT_STATUS (wParam input 0 to 7),
// WM_SETUP_INPUT_COMMAND and WM_SETUP_INPUT_NUDGE (the payload the text) go to the setup controller.
#pragma once

#include <string>

#include "settings/answer_counter.h"
#include "settings/input_status_record.h"
#include "settings/reply_accumulator.h"
#include "settings/settings_page.h"

namespace vq {

class CSetupInputSub : public ui::Dialog {
 public:
  static constexpr int TIMER_SET = 1;
  static constexpr int kSetPeriodMs = 100;
  static constexpr int kAllTab = 8;
  static constexpr int kConsoleLimit = 1000000;
  static constexpr std::size_t kPieceLimit = 10239;
  // The typed line, its carriage return and a terminator fit in 100 bytes.
  static constexpr std::size_t kLineLimit = 98;
  // The console keeps the newest text only: a unit left streaming at the page must not grow the
  // program without bound. Some thousands of status answers.
  static constexpr std::size_t kConsoleScrollBack = 256 * 1024;

  CSetupInputSub();
  ~CSetupInputSub() override;

  bool PreTranslateMessage(ui::Message& message) override;

  const InputStatusTable& Table() const { return Table_; }
  const std::string& ConsoleLine() const { return ConsoleLine_; }
  // Whole status records taken so far: a program playing the user waits on it, as the lists show no
  // sign of a record that changed nothing.
  int RecordsTaken() const { return RecordsTaken_; }
  // Answers' ends ("</user>") taken so far, also those cut in two by the link.
  int AnswersTaken() const { return Answers_.Count(); }
  // The bytes the console dropped from its start so far: a position in its text plus this stays the
  // same place in everything it ever held.
  std::size_t ConsoleDropped() const { return ConsoleDropped_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
  void OnTimer(int timerId) override;

 private:
  InputPortStatus& Current() { return Table_.Ports[static_cast<std::size_t>(Table_.Current)]; }
  void SelectPort(int index);
  void RequestStatus();
  void TakePiece(const std::string& piece);
  void OnRecord(int slot);
  // Fills the EDID list with the names of a source and checks its radio button.
  void ShowSource(EdidSource source);
  void ShowPort();
  void ChooseSource(EdidSource source);
  void OnSet();
  void OnSetTick();
  void EndSet(const char* result);
  // True when the key was Enter, which the console takes for itself.
  bool OnKey(std::uintptr_t key);
  void ConsoleInsert(std::string_view text);

  InputStatusTable Table_;
  InputStatusRecord Parser_;
  ReplyAccumulator Reply_;
  int ShownList_ = -1;  // the EdidSource whose names the list holds; none at first
  bool Initialised_ = false;
  std::string ConsoleLine_;
  // "Set" in progress.
  ProgressFrames Frames_;
  int Completed_ = 0;
  int Expected_ = 1;
  int Ticks_ = 0;
  int RecordsTaken_ = 0;
  AnswerCounter Answers_;
  std::size_t ConsoleDropped_ = 0;
};

}  // namespace vq
