// The real vqsim executable, driven over its pseudo-terminal, TCP and HTTP as a client would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/host_transfer.h"
#include "support/unit_line.h"
#include "support/working_folder.h"
#include "vq_version.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using simtest::Line;

constexpr auto kPatience = 10s;  // a generous ceiling, never a measurement

// A file of the test's own, in a folder removed when the test program ends.
std::string TempPath(const std::string& name) {
  static const vq::test::ScratchFolder folder("vqsim_test_");
  return (folder.Path() / name).string();
}

// Starts vqsim with args; its pid (-1 when it could not be started) and, in out, the reading end of
// its stdout.
pid_t Spawn(std::vector<std::string> args, int& out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  args.insert(args.begin(), VQSIM_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, VQSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  out = pipeFds[0];
  return pid;
}

// One vqsim child; its stdout tells where it listens.
class Vqsim {
 public:
  explicit Vqsim(std::vector<std::string> args) {
    Pid_ = Spawn(std::move(args), Out_);
    for (std::string line; (line = ReadLine()) != "ready" && !line.empty();) {
      if (line.starts_with("serial: ")) Serial = line.substr(8);
      if (line.starts_with("tcp: ")) Tcp = line.substr(5);
      if (line.starts_with("http: ")) Http = line.substr(6);
    }
  }

  ~Vqsim() {
    Stop();
    if (Out_ >= 0) close(Out_);
  }

  // SIGTERM; the exit status, or -1.
  int Stop() {
    if (Pid_ <= 0) return -1;
    kill(Pid_, SIGTERM);
    int status = 0;
    waitpid(Pid_, &status, 0);
    Pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The next stdout line, or empty after kPatience.
  std::string ReadLine() {
    std::string line;
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      pollfd p{Out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(Out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  pid_t Pid() const { return Pid_; }

  std::string Serial, Tcp, Http;

 private:
  pid_t Pid_ = -1;
  int Out_ = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(VqsimProcess, IdentifiesInBothModesOverPtyAndTcp) {
  struct Row {
    const char* Mode;
    const char* Token;
  };
  for (const Row& row : {Row{"boot", "(BOOTLOAD)"}, Row{"app", "(MATRIXAPP)"}}) {
    Vqsim sim({"--mode", row.Mode, "--serial", "--tcp", "127.0.0.41:0"});
    ASSERT_FALSE(sim.Serial.empty());
    ASSERT_FALSE(sim.Tcp.empty());
    Line pty = Line::Pty(sim.Serial);
    pty.Send("(OpenUB)");
    EXPECT_EQ(pty.ReadCount(std::string(row.Token).size()), row.Token) << row.Mode;
    Line tcp = Line::Tcp(sim.Tcp);
    ASSERT_TRUE(tcp.Ok());
    tcp.Send("(OpenIP)(ReadDN)");
    EXPECT_EQ(tcp.ReadUntil("(VERIV-MX88)"), std::string(row.Token) + "(VERIV-MX88)") << row.Mode;
  }
}

TEST(VqsimProcess, WholeTransferOverThePtyIsRecorded) {
  const std::string link = TempPath("serial_link");
  const std::string record = TempPath("record.bin");
  std::remove(record.c_str());
  Vqsim sim({"--mode", "boot", "--serial=" + link, "--record", record, "--restart-delay", "100"});
  Line pty = Line::Pty(link);
  ASSERT_TRUE(pty.Ok());
  std::string payload;
  for (int i = 0; i < 300; ++i) payload += static_cast<char>(255 - i % 251);
  const auto result = simtest::HostTransfer(payload, [&](const std::string& out, std::size_t n) {
    pty.Send(out);
    return pty.ReadCount(n);
  });
  ASSERT_TRUE(result.Ok) << result.Failure;
  pty.Send("(SaveAV<1.07>)");
  EXPECT_EQ(pty.ReadCount(6), "(OKAY)");
  pty.Send("(SaveRD<2027/01/15>)");
  EXPECT_EQ(pty.ReadCount(6), "(OKAY)");
  pty.Send("(JumpAP)");
  EXPECT_EQ(pty.ReadCount(6), "(DONE)");

  const std::string image = ReadFile(record);
  EXPECT_EQ(image.size(), 512u);
  EXPECT_EQ(image, payload + std::string(212, '\0'));
  EXPECT_EQ(ReadFile(record + ".meta"), "version=1.07\ndate=2027/01/15\n");

  EXPECT_EQ(sim.Stop(), 0);
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived vqsim";
}

TEST(VqsimProcess, BadAcknowledgementsOverTcpInPieces) {
  const std::string record = TempPath("bad_ack.bin");
  Vqsim sim({"--mode", "boot", "--tcp", "127.0.0.42:0", "--bad-ack-every", "4", "--split", "--record", record});
  Line tcp = Line::Tcp(sim.Tcp);
  ASSERT_TRUE(tcp.Ok());
  const std::string payload(300, 'q');
  const auto result = simtest::HostTransfer(payload, [&](const std::string& out, std::size_t n) {
    tcp.Send(out);
    return tcp.ReadCount(n);
  });
  ASSERT_TRUE(result.Ok) << result.Failure;
  EXPECT_GT(result.Resends, 0);
  EXPECT_EQ(ReadFile(record), simtest::ZeroFilled(payload));
}

TEST(VqsimProcess, JumpToBootLoaderOverTcpRestartsAfterTheDelay) {
  Vqsim sim({"--tcp", "127.0.0.43:0", "--restart-delay", "1000"});
  Line tcp = Line::Tcp(sim.Tcp);
  ASSERT_TRUE(tcp.Ok());
  tcp.Send("(JUMPBP)");
  EXPECT_EQ(tcp.ReadUntil("(DONE)"), "(DONE)");
  const auto done = Clock::now();
  tcp.ReadCount(1, 3s);
  EXPECT_TRUE(tcp.Closed()) << "the connection stayed open through the restart";

  // Refused while the unit restarts, then in the boot loader.
  const std::string endpoint = sim.ReadLine();
  ASSERT_TRUE(endpoint.starts_with("tcp: ")) << endpoint;
  EXPECT_GE(Clock::now() - done, 800ms);
  Line again = Line::Tcp(endpoint.substr(5));
  ASSERT_TRUE(again.Ok());
  again.Send("(OpenIP)");
  EXPECT_EQ(again.ReadUntil(")"), "(BOOTLOAD)");
}

TEST(VqsimProcess, JumpToBootLoaderOverThePtyIsSilentForTheDelay) {
  Vqsim sim({"--serial", "--restart-delay", "1000"});
  Line pty = Line::Pty(sim.Serial);
  pty.Send("(JUMPBP)");
  EXPECT_EQ(pty.ReadCount(6), "(DONE)");
  const auto done = Clock::now();
  std::string answer;
  while (answer.empty() && Clock::now() - done < kPatience) {
    pty.Send("(OpenUB)");
    answer = pty.ReadUntil(")", 100ms);
  }
  EXPECT_GE(Clock::now() - done, 800ms);
  EXPECT_TRUE(answer.ends_with("(BOOTLOAD)")) << answer;
}

TEST(VqsimProcess, RoutingShowsInTheOutputRecord) {
  Vqsim sim({"--serial", "--split", "--baud", "115200"});
  Line pty = Line::Pty(sim.Serial);
  pty.Send("SPO 02SI05\r");
  EXPECT_EQ(pty.ReadUntil("</user>"), "SPO 02SI05\r\nOutput 02 Select Input 05\r\n</user>");
  pty.Send("STMO02\r");
  const std::string status = pty.ReadUntil("</user>");
  EXPECT_NE(status.find("?002I05SLG-TV   M1"), std::string::npos) << status;
  EXPECT_NE(status.find("?C02I05SNONE    M1"), std::string::npos) << status;
}

TEST(VqsimProcess, EdidForAllInputsComesInTurn) {
  Vqsim sim({"--tcp", "127.0.0.44:0"});
  Line tcp = Line::Tcp(sim.Tcp);
  ASSERT_TRUE(tcp.Ok());
  const auto sent = Clock::now();
  tcp.Send("SPCEDIDAD15\r");
  const std::string answer = tcp.ReadUntil("</user>");
  // When each input's line arrived, in order.
  std::vector<Clock::time_point> arrivals;
  std::string seen;
  for (const auto& [at, piece] : tcp.Pieces) {
    seen += piece;
    while (arrivals.size() < 8 && seen.find("Input 0" + std::to_string(arrivals.size() + 1) +
                                            " EDID D15 Succesfully") != std::string::npos) {
      arrivals.push_back(at);
    }
  }
  ASSERT_EQ(arrivals.size(), 8u) << answer;
  // Input n cannot arrive before n steps of 300 ms have passed; a late reader only adds to that, so
  // this holds on a loaded machine too (the gaps between arrivals would not).
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - sent, static_cast<int>(i + 1) * 290ms) << "input " << i + 1;
  }
  EXPECT_TRUE(answer.ends_with("</status_text>\r\n</user>"));
  tcp.Send("STMI07\r");
  EXPECT_NE(tcp.ReadUntil("</user>").find("?I07E15"), std::string::npos);
}

TEST(VqsimProcess, ServesTheImageByHttp) {
  const std::string image = TempPath("image.vqf");
  {
    std::ofstream out(image, std::ios::binary);
    out << "image bytes\x01\x02";
  }
  Vqsim sim({"--http", "127.0.0.45:0", "--image", image});
  Line http = Line::Tcp(sim.Http);
  ASSERT_TRUE(http.Ok());
  http.Send("GET /firmware/latest.vqf HTTP/1.1\r\nHost: unit\r\n\r\n");
  const std::string reply = http.ReadCount(1 << 20, 5s);
  EXPECT_TRUE(reply.starts_with("HTTP/1.0 200 OK\r\n")) << reply;
  EXPECT_NE(reply.find("Content-Length: 13\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\nimage bytes\x01\x02")) << reply;
}

// Runs vqsim to its end: its exit status and what it printed on stdout.
std::pair<int, std::string> RunToEnd(std::vector<std::string> args) {
  int out = -1;
  const pid_t pid = Spawn(std::move(args), out);
  std::string text;
  char buffer[4096];
  for (ssize_t n; out >= 0 && (n = read(out, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (out >= 0) close(out);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {-1, text};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(VqsimProcess, VersionAndUsageNameTheProgramNotItsPath) {
  EXPECT_EQ(RunToEnd({"--version"}), std::make_pair(0, std::string("vqsim ") + VQ_VERSION + "\n"));
  const auto [status, help] = RunToEnd({"--help"});
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("Usage: vqsim [OPTIONS]"), std::string::npos) << help;
  EXPECT_EQ(help.find(VQSIM_PATH), std::string::npos) << help;
}

TEST(VqsimProcess, ClientThatNeverReadsIsDroppedWhileOthersAreServed) {
  Vqsim sim({"--serial", "--tcp", "127.0.0.46:0"});
  Line greedy = Line::Tcp(sim.Tcp, 4096);
  ASSERT_TRUE(greedy.Ok());
  const timeval patience{5, 0};
  setsockopt(greedy.Fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  // Each status request is answered with about twelve times its size. 200,000 of them ask for some
  // 17 MB, far beyond the bound and what the kernel holds for a connection (a few MB).
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "STMO01\r";
  for (int i = 0; i < 200; ++i) {
    if (send(greedy.Fd(), burst.data(), burst.size(), MSG_NOSIGNAL) <= 0) break;  // already dropped
  }
  // Nothing is read: the connection must end by itself. A poll that asks for nothing still hears it.
  bool dropped = false;
  for (const auto deadline = Clock::now() + kPatience; !dropped && Clock::now() < deadline;) {
    pollfd p{greedy.Fd(), 0, 0};
    dropped = poll(&p, 1, 50) == 1 && (p.revents & (POLLHUP | POLLERR));
  }
  EXPECT_TRUE(dropped) << "the connection was kept, with everything it asked for";

  Line other = Line::Tcp(sim.Tcp);
  ASSERT_TRUE(other.Ok());
  other.Send("(OpenIP)");
  EXPECT_EQ(other.ReadUntil(")"), "(MATRIXAPP)");
  Line pty = Line::Pty(sim.Serial);
  pty.Send("STMC\r");
  EXPECT_EQ(pty.ReadUntil("</user>"), "STMC\r\n?P1F1R1?\r\n</user>");
}

// Nanoseconds the process has run or waited to run: near the wall time for a process that never
// sleeps, whatever the machine's speed or load.
std::optional<std::uint64_t> BusyNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  std::uint64_t running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return std::nullopt;
  return running + waiting;
}

TEST(VqsimProcess, OutOfDescriptorsItWaitsInsteadOfSpinning) {
  Vqsim sim({"--tcp", "127.0.0.47:0"});
  ASSERT_FALSE(sim.Tcp.empty());
  if (!BusyNanoseconds(sim.Pid())) GTEST_SKIP() << "no scheduler statistics on this system";
  // Room for one more descriptor: the first client takes it, the next ones wait in the backlog.
  long open = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(sim.Pid()) + "/fd")) {
    ++open;
  }
  const rlimit limit{static_cast<rlim_t>(open + 1), static_cast<rlim_t>(open + 1)};
  ASSERT_EQ(prlimit(sim.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  std::optional<Line> first(Line::Tcp(sim.Tcp));
  ASSERT_TRUE(first->Ok());
  first->Send("(OpenIP)");
  ASSERT_EQ(first->ReadUntil(")"), "(MATRIXAPP)");
  std::vector<Line> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(Line::Tcp(sim.Tcp));
    ASSERT_TRUE(waiting.back().Ok());
    waiting.back().Send("(OpenIP)");
  }

  const auto before = BusyNanoseconds(sim.Pid());
  const auto from = Clock::now();
  std::this_thread::sleep_for(1s);
  const auto after = BusyNanoseconds(sim.Pid());
  const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count();
  ASSERT_TRUE(before && after);
  EXPECT_LT(static_cast<double>(*after - *before), 0.5 * static_cast<double>(wall))
      << "vqsim kept running while accept had nothing to give";

  // The connection it has is served all along; once it goes, a waiting client gets its place.
  first->Send("(ReadDN)");
  EXPECT_EQ(first->ReadUntil(")"), "(VERIV-MX88)");
  first.reset();
  EXPECT_EQ(waiting.front().ReadUntil(")"), "(MATRIXAPP)");
}

}  // namespace
