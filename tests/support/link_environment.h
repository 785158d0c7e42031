#pragma once
// Links in virtual time. A serial port device and a socket API that deliver their bytes synchronously
// on the UI thread, under the environment's ManualClock, with no thread started: what the far end sends
// is stored into the channel's ring (or handed to the TCP client) and posted at once. Behind each link
// sits its far end: the simulated unit's core (vqsim::Unit), a Script ("when the program writes X,
// answer Y"), or the test itself (Send, HangUp, Close).
//
// Serial ports are named by path, TCP endpoints by "a.b.c.d:port". A unit's timed events run when the
// test moves time with AdvanceBy, in time order with the window timers. Everything here is for the one
// thread that runs the loop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/serial_port_device.h"
#include "link/socket_api.h"
#include "ui/clock.h"
#include "ui/event_loop.h"
#include "unit.h"

namespace vq::test {

class LinkEnvironment;
class VirtualSocketApi;

// A far end without a unit: each time the bytes the program wrote since the last answer contain
// `heard`, it answers `reply`. With several rules, the one heard first answers first.
class Script {
 public:
  Script& On(std::string heard, std::string reply);
  // The replies that the bytes heard so far call for, in order; the bytes they used are taken away.
  std::string AnswersTo(std::string& heard) const;

 private:
  std::vector<std::pair<std::string, std::string>> Rules_;
};

// One link between the program's double and its far end.
class VirtualLine {
 public:
  virtual ~VirtualLine() = default;
  VirtualLine(const VirtualLine&) = delete;
  VirtualLine& operator=(const VirtualLine&) = delete;

  // The far end sends bytes to the program.
  virtual void Send(std::string_view bytes) = 0;
  // Everything the program wrote on this link.
  const std::string& Written() const { return Written_; }

 protected:
  explicit VirtualLine(LinkEnvironment& env) : Env_(env) {}
  // The program wrote: the bytes are kept, then the far end hears them.
  void Heard(std::string_view bytes);
  // The far end drops the link (a serial hang-up, a TCP close).
  virtual void Drop() = 0;
  // The far end's unit forgets this link.
  void LeaveUnit();

  LinkEnvironment& Env_;
  std::string Written_;
  std::shared_ptr<const Script> Answers_;
  std::string Unanswered_;
  vqsim::Unit* Unit_ = nullptr;
  int UnitLink_ = -1;

  friend class LinkEnvironment;
};

// A serial port of the environment. The program opens it through a device from MakeSerialDevice.
class VirtualSerialPort final : public VirtualLine {
 public:
  explicit VirtualSerialPort(LinkEnvironment& env) : VirtualLine(env) {}

  // How an open of the free port goes (NotFound, Busy, Denied, ...), and its configuration.
  DeviceResult OpenResult = DeviceResult::Ok;
  DeviceResult ConfigureResult = DeviceResult::Ok;
  // The far end stopped reading: every write runs into its deadline having written nothing.
  bool Stuck = false;

  // Bytes for the program; lost while nobody has the port open, as on a cable. What the ring has no
  // room for waits here until the program takes some.
  void Send(std::string_view bytes) override;
  // The device goes away (USB unplugged): no more bytes, writes fail, until the port is opened again.
  void HangUp();
  // Answer from a script from now on.
  void Answer(Script script);

  bool IsOpen() const { return Holder_ != nullptr; }
  int Baud() const { return Baud_; }
  int Opens() const { return Opens_; }
  std::size_t Waiting() const { return Pending_.size(); }
  std::chrono::milliseconds LastWriteDeadline() const { return LastDeadline_; }

 private:
  friend class VirtualSerialDevice;
  friend class LinkEnvironment;

  void Drop() override { HangUp(); }
  void Acquire(const void* holder);
  void Release(const void* holder);
  DeviceResult Configure(int baudRate);
  void Attach(SerialSink sink);
  std::size_t Write(const std::uint8_t* bytes, std::size_t length, std::chrono::milliseconds deadline);
  void Deliver();
  void Wake();

  const void* Holder_ = nullptr;
  SerialSink Sink_;
  std::string Pending_;
  bool HungUp_ = false;
  bool DeliveryQueued_ = false;
  int Baud_ = 0;
  int Opens_ = 0;
  std::chrono::milliseconds LastDeadline_{0};
};

// One TCP connection, from the far end's side.
class VirtualConnection final : public VirtualLine {
 public:
  explicit VirtualConnection(LinkEnvironment& env) : VirtualLine(env) {}

  // Bytes for the program; what the client has no room for in flight waits here.
  void Send(std::string_view bytes) override;
  // The far end closes the connection, after the bytes it already sent.
  void Close();

  // Neither side has closed it.
  bool IsOpen() const { return !FarClosed_ && !ProgramClosed_; }
  std::size_t Waiting() const { return Pending_.size(); }

  // The far end stopped reading (it may go on sending): every send of the program runs into its
  // deadline having been taken by nothing. Virtual time does not move meanwhile.
  bool Stuck = false;
  std::chrono::milliseconds LastSendDeadline() const { return LastDeadline_; }
  int StuckSends() const { return StuckSends_; }

 private:
  friend class VirtualSocketApi;
  friend class LinkEnvironment;

  void Drop() override { Close(); }
  void Receive(InlineReceiver receiver);
  void ProgramClosed();
  void Deliver();

  InlineReceiver Receiver_;
  std::string Pending_;
  bool FarClosed_ = false;
  bool ProgramClosed_ = false;
  bool Ended_ = false;
  std::chrono::milliseconds LastDeadline_{0};
  int StuckSends_ = 0;
};

enum class ConnectOutcome { Ok, Refused, Pending };

// A TCP endpoint, "a.b.c.d:port".
class VirtualEndpoint {
 public:
  // Somebody accepts connections here: set by the test, by Answer, and by a unit while its network is up.
  bool Listening = false;
  // What a connect gets while nobody listens: Refused, as from a host that is there; Pending for an
  // address that drops the packets (an endpoint the test never named, that only a connect made, is so).
  ConnectOutcome WhenNotListening = ConnectOutcome::Refused;
  // Each connect's outcome lands this long after the connect started.
  std::chrono::milliseconds ConnectDelay{0};

  // Outcomes for the next connects, in turn; after them, Ok while somebody listens, else WhenNotListening.
  void Push(ConnectOutcome outcome) { Outcomes_.push_back(outcome); }
  // Listen and answer every connection from a script.
  void Answer(Script script);

  int Connects() const { return Connects_; }
  // The connections made here, the newest last.
  const std::vector<VirtualConnection*>& Connections() const { return Connections_; }
  VirtualConnection* Last() const { return Connections_.empty() ? nullptr : Connections_.back(); }

 private:
  friend class VirtualSocketApi;
  friend class LinkEnvironment;

  ConnectOutcome Next();

  std::deque<ConnectOutcome> Outcomes_;
  std::shared_ptr<const Script> Answers_;
  vqsim::Unit* Unit_ = nullptr;
  int Connects_ = 0;
  std::vector<VirtualConnection*> Connections_;
};

class LinkEnvironment {
 public:
  LinkEnvironment();
  ~LinkEnvironment();
  LinkEnvironment(const LinkEnvironment&) = delete;
  LinkEnvironment& operator=(const LinkEnvironment&) = delete;

  ui::ManualClock& Clock() { return Clock_; }
  ui::EventLoop& Loop() { return Loop_; }
  std::chrono::milliseconds Now() const { return std::chrono::floor<std::chrono::milliseconds>(Clock_.Now()); }

  // Serial: a device for one channel on these ports, and the port of a path (a path never named here
  // is not found).
  std::unique_ptr<SerialPortDevice> MakeSerialDevice();
  VirtualSerialPort& Port(const std::string& path);
  // Every path a serial device was asked to open, in order, whether it opened or not.
  const std::vector<std::string>& SerialOpens() const { return SerialOpens_; }

  // TCP: the socket API on these endpoints, an endpoint, and a host name for an address.
  SocketApi& Sockets();
  VirtualEndpoint& Endpoint(const std::string& addressAndPort);
  void AddName(const std::string& host, const std::string& address);
  int SocketsOpened() const;  // by the client, in all
  int SocketsOpen() const;    // opened and not closed again

  // A simulated unit, and where it can be reached: behind a serial port, and on the network at its
  // address and port (and at its new ones once it restarts its network).
  vqsim::Unit& AddUnit(const vqsim::UnitOptions& options = {});
  void ConnectSerial(vqsim::Unit& unit, const std::string& path);
  // The device behind the port goes for good (unplugged, or come back under another name): the line
  // hangs up and no unit is behind the port any more, whoever opens it next.
  void DisconnectSerial(const std::string& path);
  void ConnectNetwork(vqsim::Unit& unit);
  vqsim::Unit& AddSerialUnit(const std::string& path, const vqsim::UnitOptions& options = {});
  vqsim::Unit& AddTcpUnit(const vqsim::UnitOptions& options = {});

  // Moves virtual time, running the units' due events and the window timers in time order, and the
  // messages posted in between.
  void AdvanceBy(std::chrono::milliseconds step);
  // Runs whatever is posted or due now, until nothing is.
  void RunUntilIdle();
  // For tests that still run real threads: dispatches until done() holds or the real-time bound passes.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Runs the task when virtual time reaches `when`.
  void At(std::chrono::milliseconds when, std::function<void()> task);

 private:
  friend class VirtualLine;
  friend class VirtualSerialPort;
  friend class VirtualSerialDevice;
  friend class VirtualSocketApi;

  VirtualSerialPort* FindPort(const std::string& path);
  VirtualEndpoint& EndpointAt(std::uint32_t address, std::uint16_t port);
  vqsim::Time UnitNow() const;
  void Route(vqsim::Unit& unit, int link, VirtualLine* line);
  void Unroute(vqsim::Unit& unit, int link);
  // Carries out what the unit asked for.
  void Pump(vqsim::Unit& unit);
  bool RunDue();
  std::optional<std::chrono::milliseconds> NextDue() const;

  ui::ManualClock Clock_;
  std::vector<std::unique_ptr<vqsim::Unit>> Units_;
  std::map<const vqsim::Unit*, std::string> UnitEndpoints_;  // where each networked unit listens
  std::map<std::pair<const vqsim::Unit*, int>, VirtualLine*> Routes_;
  std::map<std::string, std::unique_ptr<VirtualSerialPort>> Ports_;
  std::vector<std::string> SerialOpens_;
  std::map<std::string, std::unique_ptr<VirtualEndpoint>> Endpoints_;
  std::map<std::string, std::string> Names_;
  std::multimap<std::chrono::milliseconds, std::function<void()>> Tasks_;
  std::unique_ptr<VirtualSocketApi> Sockets_;
  // Last, so it goes first: dialogs it still holds close their channels while the ports still exist.
  ui::EventLoop Loop_{Clock_};
};

}  // namespace vq::test
