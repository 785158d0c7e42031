/*
 * Turns the bytes arriving on a link into replies, timed events and network orders, and does no
 * I/O itself. Receive runs the due events, then gives bytes one by one to Feed, which passes them
 * to a running firmware transfer, a bracketed request or a matrix line for Console_. Answers and
 * orders wait in Actions_, in the order they are to be carried out, until TakeActions. Parsing
 * state belongs to a link's Session; mode, image, names and network settings are shared by the
 * whole unit. When no bytes come in, the caller must call Advance once NextDue is reached, or
 * restarts and block writes do not finish.
 */
#include "unit.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

namespace vqsim {

namespace {

constexpr std::string_view kBootLoaderToken = "BOOTLOAD";
constexpr std::string_view kApplicationToken = "MATRIXAPP";
constexpr std::size_t kMaxRequest = 64;
constexpr std::size_t kMaxLine = 256;
constexpr std::size_t kUnitNameMax = 16;
// 32 hex digits carry 16 bytes, and 16 such sub-blocks fill the 256 bytes of Block_. TakeSubBlock
// has its 16 written out, so these numbers and kBlockSize change together.
constexpr std::size_t kSubBlockChars = 32;
constexpr int kSubBlocksPerBlock = 16;

std::string Format(const char* format, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string HexOf(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += Format("%02X", bytes[i]);
  return text;
}

// Exactly 2n hex digits of either case into n bytes.
bool ParseHex(std::string_view text, std::uint8_t* bytes, std::size_t n) {
  // A bad digit further on leaves the earlier bytes already written, so callers use a scratch
  // buffer or check the digits first.
  if (text.size() != 2 * n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

Unit::Unit(UnitOptions options)
    : Options_(options),
      Mode_(options.StartMode),
      Random_(options.Seed),
      Console_(*this, options.Unheeded, options.Refused) {
  Saved_.Address = options.Address;
  Saved_.Gateway = {options.Address[0], options.Address[1], options.Address[2], 1};
  Saved_.Port = options.Port;
  Active_ = Saved_;
}

void Unit::SetListenPort(std::uint16_t port) {
  // The saved port follows while it equals the active one: port 0 that became 40000 is saved as
  // 40000, and a restart returns to it. A port stored by SavePT but not yet applied is kept.
  if (Saved_.Port == Active_.Port) Saved_.Port = port;
  Active_.Port = port;
}

int Unit::OpenLink(LinkKind kind) {
  const int link = NextLink_++;
  Sessions_[link].Kind = kind;
  return link;
}

void Unit::CloseLink(int link) {
  Sessions_.erase(link);
  Console_.CloseLink(link);
}

Unit::Session* Unit::Find(int link) {
  const auto found = Sessions_.find(link);
  return found == Sessions_.end() || !found->second.Open ? nullptr : &found->second;
}

std::vector<Action> Unit::TakeActions() { return std::exchange(Actions_, {}); }

bool Unit::TakeRecordChanged() { return std::exchange(RecordChanged_, false); }

std::optional<Time> Unit::NextDue() const {
  if (Events_.empty()) return std::nullopt;
  return Events_.begin()->first;
}

void Unit::Advance(Time now) {
  // The node leaves the map before its event runs, because events may add others through At. One
  // added for now or earlier still runs in this loop.
  while (!Events_.empty() && Events_.begin()->first <= now) {
    auto node = Events_.extract(Events_.begin());
    node.mapped()(now);
  }
}

// The event remembers its generation. If Restart raises that meanwhile, the event still leaves the
// queue when due but does nothing.
void Unit::At(Time when, std::function<void(Time)> event) {
  const std::uint64_t generation = Generation_;
  Events_.emplace(when, [this, generation, event = std::move(event)](Time at) {
    if (generation == Generation_) event(at);
  });
}

void Unit::Receive(int link, std::string_view bytes, Time now) {
  // Due events come first, so a restart that has ended by now is completed and the bytes meet the
  // new mode.
  Advance(now);
  for (char byte : bytes) {
    // A restarting unit hears nothing; a dropped link stops at once.
    if (Restarting_ || !Find(link)) return;
    Feed(link, byte, now);
  }
}

void Unit::Send(int link, std::string bytes) {
  // Restarting_ mutes the unit, so a last answer such as DONE has to be queued before Restart is
  // called.
  if (Options_.Silent || Silenced_ || Restarting_ || bytes.empty() || !Find(link)) return;
  Actions_.push_back({Action::Kind::Send, link, std::move(bytes)});
}

void Unit::Reply(int link, std::string_view body) {
  std::string bytes;
  if (Options_.Noise) {
    static constexpr char kStray[] = "\r\n*#~ .xz%";
    // The last index is sizeof minus 2 to leave out the closing zero byte. No stray character is a
    // bracket, so the reply's start stays recognisable.
    const int count = std::uniform_int_distribution<int>(1, 4)(Random_);
    for (int i = 0; i < count; ++i) {
      bytes += kStray[std::uniform_int_distribution<std::size_t>(0, sizeof kStray - 2)(Random_)];
    }
  }
  bytes += '(';
  bytes += body;
  bytes += ')';
  Send(link, std::move(bytes));
}

void Unit::Feed(int link, char byte, Time now) {
  Session& s = Sessions_.find(link)->second;  // the caller holds an open link
  if (s.Stage != Transfer::None) {
    FeedTransfer(link, byte, now);
    return;
  }
  if (s.InRequest) {
    if (byte == ')') {
      s.InRequest = false;
      // The text moves into a local first: a restart begun inside HandleRequest resets the
      // session, and the view passed on must outlive that.
      const std::string request = std::exchange(s.Request, {});
      HandleRequest(link, request, now);
    } else if (byte == '(') {
      s.Request.clear();
    } else if (s.Request.size() < kMaxRequest) {
      s.Request += byte;
    } else {
      s.InRequest = false;  // too long to be a request of ours
      s.Request.clear();
    }
    return;
  }
  // "(" always opens a bracketed request, dropping a half-typed matrix line; anything else builds one.
  if (byte == '(') {
    s.InRequest = true;
    s.Request.clear();
    s.Line.clear();
  } else if (byte == '\r') {
    const std::string line = std::exchange(s.Line, {});
    if (Mode_ == Mode::Application) Console_.TakeLine(link, line, now);
  } else if (byte == '\n' && s.Line.empty()) {
    // a line feed after a carriage return ends nothing new
  } else if (s.Line.size() < kMaxLine) {
    s.Line += byte;
  }
}

void Unit::HandleRequest(int link, std::string_view request, Time now) {
  std::string_view name = request;
  std::string_view argument;
  bool hasArgument = false;
  // For "SaveIP<C0A80164>" open is 6, so the argument has 16 - 6 - 2 = 8 characters. Without a
  // closing ">" the whole text is the name.
  if (const auto open = request.find('<'); open != std::string_view::npos && request.back() == '>') {
    name = request.substr(0, open);
    argument = request.substr(open + 1, request.size() - open - 2);
    hasArgument = true;
  }
  if (Matches(Options_.Refused, "(" + std::string(request) + ")")) return;
  const bool boot = Mode_ == Mode::BootLoader;
  const std::string_view token = boot ? kBootLoaderToken : kApplicationToken;

  if (!hasArgument) {
    if (name == "OpenUB" || name == "OpenIP" || name == "OpenRS") return Reply(link, token);
    if (name == "ReadDN") return Reply(link, "VERIV-MX88");
    if (name == "ReadUN") return Reply(link, UnitName_);
    if (name == "ReadBV") return Reply(link, "1.05");
    if (name == "ReadAV") return Reply(link, Version_);
    if (name == "ReadRD") return Reply(link, Date_);
    // The setup wizard identifies a unit in either mode, the FPGA version included.
    if (name == "ReadFP") return Reply(link, "2.1");
    if (name == "JUMPBP") {
      Reply(link, "DONE");
      if (!boot) Restart(Mode::BootLoader, now);
      return;
    }
  }
  if (boot) {
    if (!hasArgument && name == "DownFW") {
      Reply(link, "OKAY");
      Session& s = Sessions_.find(link)->second;  // the caller holds an open link
      s.Stage = Transfer::WaitStart;
      s.Echoed = 0;
      s.SubBlock.clear();
      s.SubBlockIndex = 0;
      s.ExpectError = false;
      Image_.clear();
      SubBlocksTaken_ = 0;
      // Set by the first DownFW and left alone by a second, so it still holds what the application
      // reported before either transfer.
      if (!Running_) Running_.emplace(Version_, Date_);
      return;
    }
    if (!hasArgument && name == "JumpAP") {
      Reply(link, "DONE");
      Restart(Mode::Application, now);
      return;
    }
    if (hasArgument && (name == "SaveAV" || name == "SaveRD")) {
      (name == "SaveAV" ? Version_ : Date_) = std::string(argument);
      RecordChanged_ = true;
      return Reply(link, "OKAY");
    }
    return;  // anything else: no answer
  }
  // An unheeded save is acknowledged as usual, and what it stored is put back at once.
  const std::string unitName = UnitName_;
  const Network saved = Saved_;
  // A missing argument and "<>" look the same to HandleNetworkRequest, so "ReadIP<>" is answered
  // like "ReadIP". SaveUN tells them apart: "<>" stores an empty name.
  if (!HandleNetworkRequest(link, name, hasArgument ? argument : std::string_view{}, now) && hasArgument &&
      name == "SaveUN") {
    UnitName_ = std::string(argument.substr(0, kUnitNameMax));
    Reply(link, "DONE");
  }
  if (Matches(Options_.Unheeded, "(" + std::string(request) + ")")) {
    UnitName_ = unitName;
    Saved_ = saved;
  }
}

// Returns true once the request is dealt with, even if a bad value got no answer. Reads and saves
// work on Saved_; the settings in use follow at AppNET or a restart.
bool Unit::HandleNetworkRequest(int link, std::string_view name, std::string_view argument, Time now) {
  struct AddressField {
    std::string_view Read, Save;
    Ipv4 Network::*Field;
  };
  static constexpr AddressField kFields[] = {
      {"ReadIP", "SaveIP", &Network::Address},
      {"ReadSM", "SaveSM", &Network::Mask},
      {"ReadDG", "SaveDG", &Network::Gateway},
  };
  for (const AddressField& f : kFields) {
    if (name == f.Read && argument.empty()) {
      Reply(link, HexOf((Saved_.*f.Field).data(), 4));
      return true;
    }
    if (name == f.Save) {
      Ipv4 value{};
      // A value that is not eight hex digits is not stored and gets no answer.
      if (ParseHex(argument, value.data(), 4)) {
        Saved_.*f.Field = value;
        Reply(link, "DONE");
      }
      return true;
    }
  }
  if (name == "ReadMC" && argument.empty()) {
    Reply(link, "0012AB3C4D5E");
    return true;
  }
  if (name == "ReadPT" && argument.empty()) {
    // The port travels low byte first: 5000 is 0x1388 and reads as "8813". SavePT puts it together
    // the same way.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(Saved_.Port & 0xFF),
                                   static_cast<std::uint8_t>(Saved_.Port >> 8)};
    Reply(link, HexOf(bytes, 2));
    return true;
  }
  if (name == "SavePT") {
    std::uint8_t bytes[2];
    if (ParseHex(argument, bytes, 2)) {
      Saved_.Port = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
      Reply(link, "DONE");
    }
    return true;
  }
  if (name == "AppNET" && argument.empty()) {
    Reply(link, "DONE");
    RestartNetwork(now);
    return true;
  }
  return false;
}

void Unit::FeedTransfer(int link, char byte, Time now) {
  Session& s = Sessions_.find(link)->second;  // the caller holds an open link
  switch (s.Stage) {
    case Transfer::None:
      return;
    case Transfer::WaitStart:
      if (byte == 'S') {
        Send(link, "A");
        s.Stage = Transfer::Handshake;
      }
      return;
    case Transfer::Handshake:
      // The two values come back as they were received; "O" after them starts the data.
      if (s.Echoed < 4) {
        Send(link, std::string(1, byte));
        ++s.Echoed;
      } else if (byte == 'O') {
        Send(link, "A");
        s.Stage = Transfer::Data;
      }
      return;
    case Transfer::Data:
      break;
  }
  if (s.SubBlock.empty()) {
    // "E" and "F" are hex digits too: the position in the block tells a command from data.
    if (s.ExpectError) {
      // After a wrong checksum the host can send "E", gets "R" and repeats the sub-block; another
      // byte is taken as the start of the repeat itself. SubBlockIndex did not move, so the repeat
      // fills the same 16 bytes.
      if (byte == 'E') {
        s.ExpectError = false;
        Send(link, "R");
        return;
      }
      s.ExpectError = false;
    } else if (s.SubBlockIndex == kSubBlocksPerBlock) {
      // With 16 sub-blocks taken, nothing but these two bytes gets past, which keeps TakeSubBlock
      // from writing beyond the end of Block_.
      if (byte != 'F' && byte != 'X') return;
      Image_.append(reinterpret_cast<const char*>(Block_.data()), Block_.size());
      Block_.fill(0);
      s.SubBlockIndex = 0;
      const bool last = byte == 'X';
      if (last) {
        // The stage ends before the delayed "A" goes out, so the bytes that follow are read as
        // requests and matrix lines again.
        s.Stage = Transfer::None;
        RecordChanged_ = true;
      }
      // The block takes a moment to write before the unit says so.
      At(now + kBlockWrite, [this, link](Time) { Send(link, "A"); });
      return;
    }
  }
  s.SubBlock += byte;
  if (s.SubBlock.size() == kSubBlockChars) TakeSubBlock(link);
}

void Unit::TakeSubBlock(int link) {
  Session& s = Sessions_.find(link)->second;  // the caller holds an open link
  unsigned checksum = 0;
  bool valid = true;
  const std::string text = s.SubBlock;
  for (char c : text) {
    // The sum runs over the characters, not the bytes they stand for: 32 times "F" is 32 * 70 =
    // 2240, or 0x8C0, cut to 0xC0 and answered "Ac0".
    checksum += static_cast<unsigned char>(c);
    // The host writes upper-case digits only.
    valid = valid && HexValue(c) >= 0 && !(c >= 'a' && c <= 'f');
  }
  checksum &= 0xFF;
  // Repeats count too: with BadAckEvery at 3 the third arrival is spoiled, and its repeat, the
  // fourth, can pass.
  ++SubBlocksTaken_;
  s.SubBlock.clear();
  // Faults that end a transfer strike when the sub-block after the last answered one arrives.
  if (Options_.SilentAfterSubBlocks >= 0 && SubBlocksTaken_ > Options_.SilentAfterSubBlocks) {
    // Nothing clears Silenced_, so the unit stays mute on all links, even after a restart.
    Silenced_ = true;
    return;
  }
  if (Options_.CloseAfterSubBlocks >= 0 && SubBlocksTaken_ > Options_.CloseAfterSubBlocks) {
    if (s.Kind == LinkKind::Tcp) {
      Actions_.push_back({Action::Kind::Close, link, {}});
      // From here Find no longer returns this link, so the rest of its bytes is ignored while
      // earlier answers and the Close wait for the caller.
      s.Open = false;
    } else {
      Silenced_ = true;  // a serial line cannot be closed from this side; it goes quiet instead
    }
    return;
  }
  const bool spoil = Options_.BadAckEvery > 0 && SubBlocksTaken_ % Options_.BadAckEvery == 0;
  if (valid && !spoil) {
    std::uint8_t* at = Block_.data() + s.SubBlockIndex * 16;
    ParseHex(text, at, 16);
    ++s.SubBlockIndex;
    Send(link, Format("A%02x", static_cast<int>(checksum)));
  } else {
    s.ExpectError = true;
    // One more than the real sum, wrapped after 0xFF, so the two cannot be equal. Nothing is
    // stored and the index stays.
    Send(link, Format("A%02x", static_cast<int>((checksum + 1) & 0xFF)));
  }
}

void Unit::Restart(Mode into, Time now) {
  Restarting_ = true;
  // Raised before the At below: events of the old run go stale, while the one that ends this
  // restart carries the new number and runs.
  ++Generation_;
  Console_.Stop();
  for (auto& [link, s] : Sessions_) s = Session{s.Kind, s.Open};
  Actions_.push_back({Action::Kind::NetworkDown, -1, {}});
  At(now + Options_.RestartDelay, [this, into](Time) {
    Restarting_ = false;
    Mode_ = into;
    // The new image did not take: the old application comes back with what it reported before.
    if (into == Mode::Application && Running_ && Options_.KeepOldVersion) {
      std::tie(Version_, Date_) = *Running_;
      RecordChanged_ = true;
    }
    if (into == Mode::Application) Running_.reset();
    // Comes before NetworkUp is queued, since that order means listening on ListenAddress and
    // ListenPort, which read Active_.
    Active_ = Saved_;
    Actions_.push_back({Action::Kind::NetworkUp, -1, {}});
  });
}

// Unlike Restart, this leaves Restarting_ and the sessions alone, so the serial line is still
// served during the delay. Saved_ is read when the event fires, so a save made meanwhile is
// applied too.
void Unit::RestartNetwork(Time now) {
  Actions_.push_back({Action::Kind::NetworkDown, -1, {}});
  At(now + Options_.RestartDelay, [this](Time) {
    Active_ = Saved_;
    Actions_.push_back({Action::Kind::NetworkUp, -1, {}});
  });
}

bool Unit::Matches(const std::vector<std::string>& prefixes, std::string_view text) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return text.starts_with(p); });
}

}  // namespace vqsim
