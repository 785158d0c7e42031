/*
 * Stands in for serial ports, TCP endpoints and the units behind them, all in memory and on a
 * clock that the test moves. What the program writes goes through a device or socket object to a
 * line, which records it and passes it to a simulated unit, a script of fixed answers, or both. A
 * unit's answers come back as actions, which the environment carries out by looking up the line
 * for each link in one route table, so links have to be opened and routed together. Delayed tasks,
 * unit timers and the program's event loop are run in turn until none has work left, and only then
 * does time move on.
 */
#include "support/link_environment.h"

#include <cstdio>
#include <thread>

namespace vq::test {

namespace {

std::string EndpointKey(std::uint32_t address, std::uint16_t port) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&address);  // network order: a.b.c.d in memory
  char key[32];
  std::snprintf(key, sizeof key, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
  return key;
}

std::string EndpointKey(const vqsim::Ipv4& address, std::uint16_t port) {
  char key[32];
  std::snprintf(key, sizeof key, "%u.%u.%u.%u:%u", address[0], address[1], address[2], address[3], port);
  return key;
}

}  // namespace

// ---- Script

Script& Script::On(std::string heard, std::string reply) {
  Rules_.emplace_back(std::move(heard), std::move(reply));
  return *this;
}

// Takes the rule whose text occurs earliest, drops everything up to the end of that match, and
// starts again on the rest. With rules A to 1 and B to 2, "xBAy" gives "21" and leaves "y". The
// unmatched rest stays with the caller, so a command split over two writes is still found.
std::string Script::AnswersTo(std::string& heard) const {
  std::string answers;
  for (;;) {
    std::size_t bestAt = std::string::npos;
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& rule : Rules_) {
      const std::size_t at = heard.find(rule.first);
      // Strictly less: when two rules match at the same place the one added first wins, and a rule
      // that is not found (npos) is not chosen.
      if (at < bestAt) {
        bestAt = at;
        best = &rule;
      }
    }
    if (!best) return answers;
    heard.erase(0, bestAt + best->first.size());
    answers += best->second;
  }
}

// ---- VirtualLine

void VirtualLine::Heard(std::string_view bytes) {
  Written_ += bytes;
  if (Unit_ && UnitLink_ >= 0) {
    vqsim::Unit& unit = *Unit_;
    unit.Receive(UnitLink_, bytes, Env_.UnitNow());
    // Receive leaves the unit's replies as queued actions; pumping here brings them onto the line
    // before the program's write returns.
    Env_.Pump(unit);
  }
  if (Answers_) {
    Unanswered_ += bytes;
    const std::string answers = Answers_->AnswersTo(Unanswered_);
    if (!answers.empty()) Send(answers);
  }
}

// Closes the unit's link and removes its route; a second call does nothing. Unit_ stays set, which
// lets a serial port get a new link when it is opened again.
void VirtualLine::LeaveUnit() {
  if (!Unit_ || UnitLink_ < 0) return;
  Unit_->CloseLink(UnitLink_);
  Env_.Unroute(*Unit_, UnitLink_);
  UnitLink_ = -1;
}

// ---- VirtualSerialPort

void VirtualSerialPort::Answer(Script script) { Answers_ = std::make_shared<const Script>(std::move(script)); }

// Bytes for a port that nobody holds open, or that has hung up, are lost. On an open port without
// a sink they wait in Pending_ for Attach.
void VirtualSerialPort::Send(std::string_view bytes) {
  if (!Holder_ || HungUp_) return;
  Pending_ += bytes;
  Deliver();
}

// The holder stays: the port counts as busy until its device closes it, and until the next Acquire
// writes take nothing and sends are dropped.
void VirtualSerialPort::HangUp() {
  HungUp_ = true;
  Pending_.clear();
  Sink_ = nullptr;
  LeaveUnit();
}

void VirtualSerialPort::Acquire(const void* holder) {
  Holder_ = holder;
  HungUp_ = false;
  ++Opens_;
  // A unit whose line was dropped is back on it once the port is opened again.
  if (Unit_ && UnitLink_ < 0) {
    UnitLink_ = Unit_->OpenLink(vqsim::LinkKind::Serial);
    Env_.Route(*Unit_, UnitLink_, this);
  }
}

// Ignores anyone but the present holder. The unit's link is left open, so closing the port on the
// program's side is not seen by the unit.
void VirtualSerialPort::Release(const void* holder) {
  if (Holder_ != holder) return;
  Holder_ = nullptr;
  Sink_ = nullptr;
  Pending_.clear();
}

// A result preset by the test is returned before anything changes, so the old baud rate and the
// waiting bytes remain.
DeviceResult VirtualSerialPort::Configure(int baudRate) {
  if (ConfigureResult != DeviceResult::Ok) return ConfigureResult;
  Baud_ = baudRate;
  Pending_.clear();  // both queues are flushed
  return DeviceResult::Ok;
}

void VirtualSerialPort::Attach(SerialSink sink) {
  Sink_ = std::move(sink);
  Deliver();
}

// Takes all the bytes or none. The deadline is only noted for the test to look at; a stuck port
// returns 0 at once and no time passes.
std::size_t VirtualSerialPort::Write(const std::uint8_t* bytes, std::size_t length,
                                     std::chrono::milliseconds deadline) {
  LastDeadline_ = deadline;
  if (HungUp_ || Stuck) return 0;
  Heard(std::string_view(reinterpret_cast<const char*>(bytes), length));
  return length;
}

// Offers the waiting bytes once. If the sink takes 4 of 10, the other 6 stay until the next Send,
// Attach or Wake.
void VirtualSerialPort::Deliver() {
  if (!Sink_ || Pending_.empty()) return;
  const std::size_t taken = Sink_(reinterpret_cast<const std::uint8_t*>(Pending_.data()), Pending_.size());
  Pending_.erase(0, taken);
}

void VirtualSerialPort::Wake() {
  // Called from GetByte when it made room: the rest comes once the consumer's turn is over, as the
  // reader thread's next read would.
  if (DeliveryQueued_) return;
  DeliveryQueued_ = true;
  Env_.Loop().Defer([this] {
    // Cleared before delivering, so that a Wake made by the sink during the delivery queues
    // another one.
    DeliveryQueued_ = false;
    Deliver();
  });
}

// The program's side of a virtual serial port.
class VirtualSerialDevice final : public SerialPortDevice {
 public:
  explicit VirtualSerialDevice(LinkEnvironment& env) : Env_(env) {}
  ~VirtualSerialDevice() override { Close(); }

  // The path is recorded even when the open fails. FindPort is used because Port would create the
  // missing port, and NotFound could not be reported.
  DeviceResult Open(const std::string& path) override {
    Close();
    Env_.SerialOpens_.push_back(path);
    VirtualSerialPort* port = Env_.FindPort(path);
    if (!port) return DeviceResult::NotFound;
    if (port->OpenResult != DeviceResult::Ok) return port->OpenResult;
    if (port->Holder_) return DeviceResult::Busy;
    port->Acquire(this);
    Port_ = port;
    return DeviceResult::Ok;
  }
  DeviceResult Configure(int baudRate) override {
    return Port_ ? Port_->Configure(baudRate) : DeviceResult::Failed;
  }
  // The waiting and reading calls carry no data here: received bytes reach the program through the
  // sink given to DeliverInline.
  bool PrepareWait() override { return true; }
  WaitResult Wait(WaitFor) override { return WaitResult::Hangup; }
  void Wake() override {
    if (Port_) Port_->Wake();
  }
  long Read(std::uint8_t*, std::size_t) override { return -1; }
  std::size_t Write(const std::uint8_t* bytes, std::size_t length, std::chrono::milliseconds deadline) override {
    return Port_ ? Port_->Write(bytes, length, deadline) : 0;
  }
  void Close() override {
    if (Port_) Port_->Release(this);
    Port_ = nullptr;
  }
  bool DeliverInline(SerialSink sink) override {
    if (!Port_) return false;
    Port_->Attach(std::move(sink));
    return true;
  }

 private:
  LinkEnvironment& Env_;
  // Owned by the environment; null while the device is closed.
  VirtualSerialPort* Port_ = nullptr;
};

// ---- VirtualConnection

void VirtualConnection::Send(std::string_view bytes) {
  if (!IsOpen()) return;
  Pending_ += bytes;
  Deliver();
}

// The far end closes. Bytes already waiting are still delivered, and the receiver hears of the end
// after them.
void VirtualConnection::Close() {
  if (!IsOpen()) return;
  FarClosed_ = true;
  LeaveUnit();
  Deliver();
}

void VirtualConnection::Receive(InlineReceiver receiver) {
  Receiver_ = std::move(receiver);
  Deliver();
}

// The program closed its socket: waiting bytes are thrown away and the receiver is dropped, so it
// gets no end report.
void VirtualConnection::ProgramClosed() {
  ProgramClosed_ = true;
  Receiver_ = {};
  Pending_.clear();
  LeaveUnit();
}

// Repeats until nothing waits or the receiver takes nothing. The end is reported once, and only
// when the last byte has been taken.
void VirtualConnection::Deliver() {
  if (!Receiver_.Bytes) return;
  while (!Pending_.empty()) {
    const std::size_t taken =
        Receiver_.Bytes(reinterpret_cast<const std::uint8_t*>(Pending_.data()), Pending_.size());
    if (taken == 0) return;  // the client has its blocks in flight: the rest waits for ResumeInline
    Pending_.erase(0, taken);
  }
  if (FarClosed_ && !Ended_) {
    Ended_ = true;
    // Called through a copy, since the handler may close the socket, and ProgramClosed then resets
    // Receiver_ while the handler is still running.
    const auto end = Receiver_.End;
    if (end) end();
  }
}

// ---- VirtualEndpoint

void VirtualEndpoint::Answer(Script script) {
  // Connections made from now on share this script, each with its own unanswered text; those
  // already open keep what they had.
  Answers_ = std::make_shared<const Script>(std::move(script));
  Listening = true;
}

// Queued outcomes are used up first, one per connect; after that the listening state decides. With
// only Refused queued on a listening endpoint, the first connect is refused and the second
// succeeds.
ConnectOutcome VirtualEndpoint::Next() {
  if (!Outcomes_.empty()) {
    const ConnectOutcome next = Outcomes_.front();
    Outcomes_.pop_front();
    return next;
  }
  return Listening ? ConnectOutcome::Ok : WhenNotListening;
}

// ---- VirtualSocketApi

class VirtualSocketApi final : public SocketApi {
 public:
  explicit VirtualSocketApi(LinkEnvironment& env) : Env_(env) {}

  // Dotted addresses read as the system reads them; only the names are the test's own.
  std::uint32_t ParseDotted(const std::string& text) override { return SystemSocketApi().ParseDotted(text); }
  // Looks only in the names given to the environment; a dotted address not entered there as a name
  // is not resolved.
  std::optional<std::uint32_t> Resolve(const std::string& host) override {
    const auto it = Env_.Names_.find(host);
    if (it == Env_.Names_.end()) return std::nullopt;
    return ParseDotted(it->second);
  }

  int OpenStream() override {
    ++Opened_;
    // Handles count up and are not reused, so a delayed connect cannot finish on a newer socket.
    const int handle = NextHandle_++;
    Sockets_[handle] = {};
    return handle;
  }
  // Erasing the entry also drops a connect not yet reported, whose callback then never runs. The
  // connection object itself lives on in Connections_.
  int CloseSocket(int socket) override {
    const auto it = Sockets_.find(socket);
    if (it == Sockets_.end()) return -1;
    if (it->second.Connection) it->second.Connection->ProgramClosed();
    Sockets_.erase(it);
    return 0;
  }
  NetTransfer Send(int socket, const std::uint8_t* bytes, std::size_t length,
                   std::chrono::milliseconds deadline) override {
    VirtualConnection* c = ConnectionOf(socket);
    if (!c) return {NetResult::Failed, 0};
    c->LastDeadline_ = deadline;
    if (!c->IsOpen()) return {NetResult::Closed, 0};
    // A stuck connection counts the attempt and reports a time-out at once; the bytes are not
    // recorded as written.
    if (c->Stuck) {
      ++c->StuckSends_;
      return {NetResult::TimedOut, 0};
    }
    c->Heard(std::string_view(reinterpret_cast<const char*>(bytes), length));
    return {NetResult::Ok, length};
  }

  bool DeliversInline() const override { return true; }
  void ConnectInline(int socket, std::uint32_t address, std::uint16_t port,
                     std::function<void(NetResult)> done) override {
    const auto it = Sockets_.find(socket);
    if (it == Sockets_.end()) return;
    VirtualEndpoint& endpoint = Env_.EndpointAt(address, port);
    ++endpoint.Connects_;
    it->second.Done = std::move(done);
    // Holds the handle and not the map entry, because the socket may be closed during the delay.
    // Without a delay, done runs before ConnectInline returns.
    const auto finish = [this, socket, &endpoint] { Finish(socket, endpoint); };
    if (endpoint.ConnectDelay.count() > 0) {
      Env_.At(Env_.Now() + endpoint.ConnectDelay, finish);
    } else {
      finish();
    }
  }
  void ReceiveInline(int socket, InlineReceiver receiver) override {
    VirtualConnection* c = ConnectionOf(socket);
    if (c) {
      c->Receive(std::move(receiver));
    } else if (receiver.End) {
      receiver.End();  // nothing to receive on a socket that never connected
    }
  }
  void ResumeInline(int socket) override {
    if (VirtualConnection* c = ConnectionOf(socket)) c->Deliver();
  }

  // The blocking calls belong to the threaded client, which this API never has.
  NetResult Connect(int, std::uint32_t, std::uint16_t, int) override { return NetResult::Failed; }
  NetTransfer Receive(int, std::uint8_t*, std::size_t, int) override { return {NetResult::Failed, 0}; }
  int OpenWaker() override { return 0; }
  void Signal(int) override {}
  void Reset(int) override {}
  void CloseWaker(int) override {}

  int Opened() const { return Opened_; }
  int Open() const { return static_cast<int>(Sockets_.size()); }

 private:
  struct Socket {
    std::function<void(NetResult)> Done;  // the connect not yet reported
    VirtualConnection* Connection = nullptr;
  };

  // Null both for an unknown handle and for a socket that has not connected yet.
  VirtualConnection* ConnectionOf(int socket) {
    const auto it = Sockets_.find(socket);
    return it == Sockets_.end() ? nullptr : it->second.Connection;
  }

  // A socket closed in the meantime leaves the endpoint's queued outcomes untouched, as Next is
  // asked only after this check.
  void Finish(int socket, VirtualEndpoint& endpoint) {
    const auto it = Sockets_.find(socket);
    if (it == Sockets_.end() || !it->second.Done) return;  // closed meanwhile
    const ConnectOutcome outcome = endpoint.Next();
    if (outcome == ConnectOutcome::Pending) return;  // until the client closes the socket
    // Taken out before it is called, so it is reported once and survives if the callback closes
    // the socket and erases the entry.
    const auto done = std::exchange(it->second.Done, nullptr);
    if (outcome == ConnectOutcome::Refused) {
      done(NetResult::Refused);
      return;
    }
    auto connection = std::make_unique<VirtualConnection>(Env_);
    connection->Answers_ = endpoint.Answers_;
    if (endpoint.Unit_) {
      connection->Unit_ = endpoint.Unit_;
      connection->UnitLink_ = endpoint.Unit_->OpenLink(vqsim::LinkKind::Tcp);
      Env_.Route(*endpoint.Unit_, connection->UnitLink_, connection.get());
    }
    it->second.Connection = connection.get();
    endpoint.Connections_.push_back(connection.get());
    Connections_.push_back(std::move(connection));
    // Comes last: the callback may send or receive at once, and needs the script, the route and
    // the socket's connection in place.
    done(NetResult::Ok);
  }

  LinkEnvironment& Env_;
  std::map<int, Socket> Sockets_;
  // Keeps closed connections too, since endpoints hold plain pointers to them.
  std::vector<std::unique_ptr<VirtualConnection>> Connections_;
  int NextHandle_ = 100;
  int Opened_ = 0;
};

// ---- LinkEnvironment

LinkEnvironment::LinkEnvironment() : Sockets_(std::make_unique<VirtualSocketApi>(*this)) {
  Names_["localhost"] = "127.0.0.1";
}

// Defined here, where VirtualSocketApi is a complete type that its owning pointer can delete.
LinkEnvironment::~LinkEnvironment() = default;

std::unique_ptr<SerialPortDevice> LinkEnvironment::MakeSerialDevice() {
  return std::make_unique<VirtualSerialDevice>(*this);
}

// Creates the port on first use, which is what makes the path exist for the program; FindPort only
// looks.
VirtualSerialPort& LinkEnvironment::Port(const std::string& path) {
  auto& port = Ports_[path];
  if (!port) port = std::make_unique<VirtualSerialPort>(*this);
  return *port;
}

VirtualSerialPort* LinkEnvironment::FindPort(const std::string& path) {
  const auto it = Ports_.find(path);
  return it == Ports_.end() ? nullptr : it->second.get();
}

SocketApi& LinkEnvironment::Sockets() { return *Sockets_; }
int LinkEnvironment::SocketsOpened() const { return Sockets_->Opened(); }
int LinkEnvironment::SocketsOpen() const { return Sockets_->Open(); }

// The key has to be written as EndpointKey writes it, "a.b.c.d:port", or connects will not find
// this endpoint.
VirtualEndpoint& LinkEnvironment::Endpoint(const std::string& addressAndPort) {
  auto& endpoint = Endpoints_[addressAndPort];
  if (!endpoint) endpoint = std::make_unique<VirtualEndpoint>();
  return *endpoint;
}

VirtualEndpoint& LinkEnvironment::EndpointAt(std::uint32_t address, std::uint16_t port) {
  auto& endpoint = Endpoints_[EndpointKey(address, port)];
  if (!endpoint) {
    endpoint = std::make_unique<VirtualEndpoint>();
    endpoint->WhenNotListening = ConnectOutcome::Pending;  // nobody has this address
  }
  return *endpoint;
}

void LinkEnvironment::AddName(const std::string& host, const std::string& address) { Names_[host] = address; }

vqsim::Unit& LinkEnvironment::AddUnit(const vqsim::UnitOptions& options) {
  Units_.push_back(std::make_unique<vqsim::Unit>(options));
  return *Units_.back();
}

void LinkEnvironment::ConnectSerial(vqsim::Unit& unit, const std::string& path) {
  VirtualSerialPort& port = Port(path);
  // Must come before Unit_ is replaced, as it closes the link on the unit that was connected until
  // now.
  port.LeaveUnit();
  port.Unit_ = &unit;
  port.UnitLink_ = unit.OpenLink(vqsim::LinkKind::Serial);
  Route(unit, port.UnitLink_, &port);
}

void LinkEnvironment::DisconnectSerial(const std::string& path) {
  VirtualSerialPort& port = Port(path);
  // Hangs up while Unit_ is still set, so the unit's link gets closed. Clearing it afterwards
  // keeps a later open from joining the unit again.
  port.HangUp();
  port.Unit_ = nullptr;
}

// Can be called again after the unit's address or port changed: the old endpoint then stops
// listening and the new one takes over. Connections already open are not touched.
void LinkEnvironment::ConnectNetwork(vqsim::Unit& unit) {
  const std::string key = EndpointKey(unit.ListenAddress(), unit.ListenPort());
  auto [it, added] = UnitEndpoints_.try_emplace(&unit, key);
  if (!added && it->second != key) {
    VirtualEndpoint& old = Endpoint(it->second);
    old.Unit_ = nullptr;
    old.Listening = false;
    it->second = key;
  }
  VirtualEndpoint& endpoint = Endpoint(key);
  endpoint.Unit_ = &unit;
  endpoint.Listening = true;
}

vqsim::Unit& LinkEnvironment::AddSerialUnit(const std::string& path, const vqsim::UnitOptions& options) {
  vqsim::Unit& unit = AddUnit(options);
  ConnectSerial(unit, path);
  return unit;
}

vqsim::Unit& LinkEnvironment::AddTcpUnit(const vqsim::UnitOptions& options) {
  vqsim::Unit& unit = AddUnit(options);
  ConnectNetwork(unit);
  return unit;
}

vqsim::Time LinkEnvironment::UnitNow() const { return std::chrono::duration_cast<vqsim::Time>(Now()); }

void LinkEnvironment::Route(vqsim::Unit& unit, int link, VirtualLine* line) { Routes_[{&unit, link}] = line; }

void LinkEnvironment::Unroute(vqsim::Unit& unit, int link) { Routes_.erase({&unit, link}); }

// Carries out what the unit has queued, in order. Sends and closes for a link that no longer has a
// route are dropped.
void LinkEnvironment::Pump(vqsim::Unit& unit) {
  for (vqsim::Action& action : unit.TakeActions()) {
    const auto route = Routes_.find({&unit, action.Link});
    VirtualLine* line = route == Routes_.end() ? nullptr : route->second;
    switch (action.What) {
      case vqsim::Action::Kind::Send:
        if (line) line->Send(action.Bytes);
        break;
      case vqsim::Action::Kind::Close:
        if (line) line->Drop();
        break;
      case vqsim::Action::Kind::NetworkDown: {
        // Every TCP connection of the unit closes, and nobody listens until the network is up again.
        std::vector<VirtualConnection*> connections;
        // Collected first, because Close removes the connection's route and would change the map
        // during this loop. The cast leaves serial lines out.
        for (const auto& [key, routed] : Routes_) {
          if (key.first != &unit) continue;
          if (auto* c = dynamic_cast<VirtualConnection*>(routed)) connections.push_back(c);
        }
        for (VirtualConnection* c : connections) c->Close();
        if (const auto it = UnitEndpoints_.find(&unit); it != UnitEndpoints_.end()) {
          Endpoint(it->second).Listening = false;
        }
        break;
      }
      case vqsim::Action::Kind::NetworkUp:
        // Listens at the address the unit has now, which may differ from the one before. A unit
        // never put on the network stays off it.
        if (UnitEndpoints_.count(&unit)) ConnectNetwork(unit);
        break;
    }
  }
}

// The time is a point on the environment's clock, not a delay.
void LinkEnvironment::At(std::chrono::milliseconds when, std::function<void()> task) {
  Tasks_.emplace(when, std::move(task));
}

bool LinkEnvironment::RunDue() {
  bool any = false;
  while (!Tasks_.empty() && Tasks_.begin()->first <= Now()) {
    // Taken out of the map before it runs, so the task is free to add others; those already due
    // run in this same loop.
    auto node = Tasks_.extract(Tasks_.begin());
    node.mapped()();
    any = true;
  }
  for (const auto& unit : Units_) {
    const auto due = unit->NextDue();
    if (!due || *due > UnitNow()) continue;
    unit->Advance(UnitNow());
    Pump(*unit);
    any = true;
  }
  return any;
}

std::optional<std::chrono::milliseconds> LinkEnvironment::NextDue() const {
  // The world moves in whole milliseconds; so does the loop, set at whole ones.
  std::optional<std::chrono::milliseconds> next;
  // Rounded up: for work due at 2.4 ms a clock set to 2 would find nothing to run, and AdvanceBy
  // would stop at 2 again and again.
  if (const auto due = Loop_.NextDue()) next = std::chrono::ceil<std::chrono::milliseconds>(*due);
  const auto consider = [&next](std::chrono::milliseconds t) {
    if (!next || t < *next) next = t;
  };
  if (!Tasks_.empty()) consider(Tasks_.begin()->first);
  for (const auto& unit : Units_) {
    if (const auto due = unit->NextDue()) consider(std::chrono::ceil<std::chrono::milliseconds>(*due));
  }
  return next;
}

// Ends only after a round in which neither side did anything, since each can make new work for the
// other.
void LinkEnvironment::RunUntilIdle() {
  for (;;) {
    const bool world = RunDue();
    const bool program = Loop_.RunPending();
    if (!world && !program) return;
  }
}

// Stops at each due time on the way. From 100 with a step of 50 and timers at 120 and 180, it runs
// the first at 120, ends at 150 and leaves the second. Asking NextDue again each time also catches
// work that was added on the way.
void LinkEnvironment::AdvanceBy(std::chrono::milliseconds step) {
  const auto target = Now() + step;
  RunUntilIdle();
  for (auto next = NextDue(); next && *next <= target; next = NextDue()) {
    // Work already overdue must not set the clock back.
    if (*next > Now()) Clock_.Set(*next);
    RunUntilIdle();
  }
  Clock_.Set(target);
  RunUntilIdle();
}

// The bound is real time, for work done by real threads; the environment's clock is not moved
// here. The condition is checked at least once, even with a bound of zero.
bool LinkEnvironment::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    RunUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vq::test
