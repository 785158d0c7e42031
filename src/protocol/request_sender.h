// The one request sender both wizards use: it writes a request over the link, remembers its kind,
// keeps the acknowledgement flag and the tick counter of the wait, and routes every received byte to
// the reply parser, the firmware transfer or a settings page's raw reply, by the receive mode.
//
// The two wizards read replies differently (each has its own kind numbering and reply table), and
// only the setup side sets the parser back to its start with each request. UI thread only: a debug
// build aborts when a send, Receive or Reset runs on another thread than the first that used it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/command_table.h"
#include "protocol/reply_parser.h"
#include "protocol/reply_reading.h"
#include "protocol/thread_checker.h"

namespace vq::protocol {

// Where the download side's received bytes go.
enum class ReceiveMode : int { Bracketed = 1, Transfer = 2 };

// How a wait for an acknowledgement stands after one tick of it.
enum class WaitState { Waiting, Answered, TimedOut };

// One step of a chain of reads: in State the wizard waits for the answer to the read sent before,
// then sends Kind's request and goes on to NextState.
template <typename KindT>
struct ChainStep {
  int State;
  KindT Kind;
  int NextState;
};

class RequestSender {
 public:
  enum class Side { Download, Setup };
  // Ticks without an answer before a wait fails, on both sides.
  static constexpr int kWaitLimit = 20;

  // What the owner does with a received byte that is not read as part of a reply, and with a reply.
  struct Sinks {
    std::function<void(std::uint8_t)> Transfer;   // download side, receive mode Transfer
    std::function<void(std::uint8_t)> Raw;        // setup side, a raw mode (59, 60, 62)
    std::function<void(const ReplyEffect&)> Reply;  // a completed reply, as its request kind reads it
  };

  // write sends a whole request in one operation; its result is not looked at (a lost request shows
  // as a time-out).
  RequestSender(Side side, std::function<void(std::string_view)> write);

  // A request the wizard waits for: kind := kind, acknowledgement := false, tick counter := 0, and on
  // the setup side the parser goes back to its start with nothing pending.
  void Send(std::string_view request, DownloadRequestKind kind);
  void Send(std::string_view request, SetupRequestKind kind);
  // A raw mode of the setup side: the matrix command goes out and the reply bytes go to the Raw sink.
  // The tick counter and the acknowledgement are left alone (the page's own timer decides).
  void SendRaw(std::string_view command, SetupRequestKind rawMode);

  // The open request while the unit is being found: kind := open, one more attempt on the tick
  // counter; the acknowledgement and the parser are left as they are.
  void SendOpenAttempt(LinkType link);
  // The open request as a keep-alive: kind := open; the setup side also sets the parser back to its
  // start; the tick counter goes on counting.
  void SendKeepAlive(LinkType link);

  // Routes received bytes, one by one and in order; a sink may change the receive mode or send, and
  // the next byte follows the new mode.
  void Receive(std::span<const std::uint8_t> bytes, const Sinks& sinks);

  Side GetSide() const { return Side_; }
  int Kind() const { return Kind_; }
  bool IsRawMode() const;
  ReceiveMode GetReceiveMode() const { return Mode_; }
  void SetReceiveMode(ReceiveMode mode) { Mode_ = mode; }

  bool Acknowledged() const { return Acknowledged_; }
  void SetAcknowledged(bool on) { Acknowledged_ = on; }
  int Ticks() const { return Ticks_; }
  void CountTick() { ++Ticks_; }
  void ResetTicks() { Ticks_ = 0; }

  // One tick of the wait for the request just sent: TimedOut on the tick that finds kWaitLimit ticks
  // counted, Answered once the acknowledgement came, otherwise one more tick counted.
  WaitState Wait();

  // One tick of a chain of reads without argument: in a state of the chain, waits (as Wait does) and
  // once the answer came sends the step's read and moves state on. Nothing for a state not in it; a
  // time-out is the caller's to handle.
  template <typename KindT>
  std::optional<WaitState> ChainTick(std::span<const ChainStep<KindT>> chain, int& state) {
    for (const ChainStep<KindT>& step : chain) {
      if (step.State != state) continue;
      const WaitState result = Wait();
      if (result == WaitState::Answered) {
        Send(RequestFor(step.Kind), step.Kind);
        state = step.NextState;
      }
      return result;
    }
    return std::nullopt;
  }

  // Back to the state of a newly opened wizard: parser at its start, kind open, Bracketed, flags and
  // counter cleared.
  void Reset();

 private:
  void SendAs(std::string_view request, int kind);

  Side Side_;
  std::function<void(std::string_view)> Write_;
  ReplyParser Parser_;
  int Kind_ = 0;
  ReceiveMode Mode_ = ReceiveMode::Bracketed;
  bool Acknowledged_ = false;
  int Ticks_ = 0;
  ThreadChecker UiThread_;
};

}  // namespace vq::protocol
