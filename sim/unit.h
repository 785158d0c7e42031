// The simulated unit's behaviour, free of I/O: bytes in, actions out, timed events against the caller's
// clock. Written apart from the program's own protocol code on purpose, so a mistake in one is not
// hidden by the same mistake in the other.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "matrix_console.h"

namespace vqsim {

// Time, the caller's clock, comes with matrix_console.h.
using Ipv4 = std::array<std::uint8_t, 4>;

enum class Mode { BootLoader, Application };
enum class LinkKind { Serial, Tcp };

struct UnitOptions {
  Mode StartMode = Mode::Application;
  Time RestartDelay = std::chrono::milliseconds(3000);
  int BadAckEvery = 0;            // every Nth sub-block acknowledgement carries a wrong checksum; 0 never
  int SilentAfterSubBlocks = -1;  // answer N sub-blocks of a transfer, then nothing at all; -1 never
  int CloseAfterSubBlocks = -1;   // answer N sub-blocks, then drop the link; -1 never
  bool Silent = false;            // never answer
  // A transfer completes and is acknowledged, SaveAV and SaveRD too, but the application that starts
  // afterwards is still the old one: it reports the version and date it had before the transfer.
  bool KeepOldVersion = false;
  bool Noise = false;             // stray bytes before bracketed replies
  // Matrix command lines beginning with one of these are answered as usual and change nothing: a unit
  // that says it took a setting and did not. A prefix beginning with "(" matches a bracketed request
  // as sent, "(SaveUN" for instance: it is acknowledged and nothing is stored.
  std::vector<std::string> Unheeded;
  // Matrix command lines beginning with one of these are answered "Out of range" and change nothing;
  // bracketed requests beginning with one ("(SaveUN") get no answer, as requests the unit does not know.
  std::vector<std::string> Refused;
  std::uint32_t Seed = 1;
  Ipv4 Address{192, 168, 1, 100};
  std::uint16_t Port = 23;
};

struct Action {
  enum class Kind {
    Send,         // Bytes to Link
    Close,        // close Link once what was sent has gone out
    NetworkDown,  // close every TCP link and stop listening (after pending output)
    NetworkUp,    // listen again, on ListenAddress()/ListenPort()
  };
  Kind What = Kind::Send;
  int Link = -1;
  std::string Bytes;
};

// The bracketed protocol of both modes (identity, reads, saves, the firmware transfer) and the links;
// the matrix command lines of the application go to its MatrixConsole.
class Unit final : private MatrixConsole::Host {
 public:
  static constexpr int kPorts = MatrixConsole::kPorts;
  static constexpr std::size_t kBlockSize = 256;
  static constexpr Time kProgressStep = MatrixConsole::kProgressStep;
  static constexpr Time kBlockWrite = std::chrono::milliseconds(5);

  explicit Unit(UnitOptions options);
  // Events and the console hold on to the unit: it stays where it was made.
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  // Matrix lines that wait behind a timed answer; see MatrixConsole.
  static constexpr std::size_t kMaxQueuedLines = MatrixConsole::kMaxQueuedLines;

  // A link's id is never given out again, so a late event for a closed link finds nothing.
  int OpenLink(LinkKind kind);
  // Forgets the link's session and the lines it still had waiting.
  void CloseLink(int link);
  std::size_t SessionCount() const { return Sessions_.size(); }
  std::size_t QueuedLines() const { return Console_.QueuedLines(); }

  void Receive(int link, std::string_view bytes, Time now);
  void Advance(Time now);                 // runs every timed event due by now
  std::optional<Time> NextDue() const;
  std::vector<Action> TakeActions();

  // Set after a transfer or a SaveAV/SaveRD, cleared by reading it.
  bool TakeRecordChanged();

  Mode CurrentMode() const { return Mode_; }
  bool Restarting() const { return Restarting_; }
  const std::string& ReceivedImage() const { return Image_; }
  const std::string& Version() const { return Version_; }
  const std::string& ReleaseDate() const { return Date_; }
  const std::string& UnitName() const { return UnitName_; }
  Ipv4 ListenAddress() const { return Active_.Address; }
  std::uint16_t ListenPort() const { return Active_.Port; }
  // The I/O layer found the port it really listens on (a port of 0 asks the system for one).
  void SetListenPort(std::uint16_t port);

 private:
  enum class Transfer { None, WaitStart, Handshake, Data };

  struct Session {
    LinkKind Kind = LinkKind::Serial;
    bool Open = true;
    bool InRequest = false;
    std::string Request;
    std::string Line;
    Transfer Stage = Transfer::None;
    int Echoed = 0;
    std::string SubBlock;
    int SubBlockIndex = 0;  // sub-blocks of the current block taken, 0 to 16
    bool ExpectError = false;
  };

  struct Network {
    Ipv4 Address{};
    Ipv4 Mask{255, 255, 255, 0};
    Ipv4 Gateway{};
    std::uint16_t Port = 23;
  };

  void Feed(int link, char byte, Time now);
  void FeedTransfer(int link, char byte, Time now);
  void TakeSubBlock(int link);
  void HandleRequest(int link, std::string_view request, Time now);
  static bool Matches(const std::vector<std::string>& prefixes, std::string_view text);
  bool HandleNetworkRequest(int link, std::string_view name, std::string_view argument, Time now);

  void Reply(int link, std::string_view body);
  void Send(int link, std::string bytes) override;
  void Restart(Mode into, Time now);
  void RestartNetwork(Time now);
  void At(Time when, std::function<void(Time)> event) override;

  UnitOptions Options_;
  Mode Mode_;
  bool Restarting_ = false;
  bool Silenced_ = false;
  bool RecordChanged_ = false;
  // The open link's session, or null.
  Session* Find(int link);

  std::map<int, Session> Sessions_;
  int NextLink_ = 0;
  std::vector<Action> Actions_;
  std::multimap<Time, std::function<void(Time)>> Events_;
  std::uint64_t Generation_ = 0;  // bumps on restart, so events of the old run do nothing
  std::mt19937 Random_;

  std::string Image_;
  std::array<std::uint8_t, kBlockSize> Block_{};
  int SubBlocksTaken_ = 0;
  std::string Version_ = "1.02";
  std::string Date_ = "2026/11/30";
  // What the unit ran before the transfer now under way (KeepOldVersion); empty when none began.
  std::optional<std::pair<std::string, std::string>> Running_;
  std::string UnitName_ = "Studio-A";
  Network Saved_;
  Network Active_;
  MatrixConsole Console_;
};

}  // namespace vqsim
