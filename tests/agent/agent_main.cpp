// qv_test_agent: serves recorded printers on many loopback addresses from one
// UDP socket, for the network reader's tests and benchmarks.
//
//   qv_test_agent --config FILE [--port N] [--log FILE] [--ready-file FILE] [--seed N]
//
// The socket is bound to every address at the port (161 by default; 0 lets
// the system choose) and takes only datagrams between loopback addresses;
// each answer leaves from the address its request was sent to. When it is
// listening it prints "ready port=N" and writes N to the ready file. SIGTERM
// or SIGINT ends it cleanly, the ready file removed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/agent/agent_core.h"

namespace {

using namespace qv::agent;

// A log stops growing here; one last line says so.
constexpr uint64_t kMaxLogBytes = uint64_t{1} << 30;
// A request larger than this is not one a manager sends.
constexpr size_t kMaxRequestBytes = 65535;

// Owns one descriptor and closes it at the end of the scope. A negative value means none, so the
// result of a failed call can be wrapped first and tested afterwards. Copying is deleted because
// two owners would close the same number twice, and by then it might belong to another descriptor.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : m_fd(fd) {}
  ~ScopedFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// Monotonic, so setting the wall clock neither delays nor hurries waiting answers. Nanoseconds are
// cut, not rounded: 2 s and 1500999 ns give 2001500.
int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qv_test_agent --config FILE [--port N] [--log FILE] [--ready-file FILE] [--seed N]\n");
  return 2;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->clear();
  char buffer[65536];
  // A short last chunk makes read fail yet still delivers bytes, hence the gcount test. A file of
  // 70000 bytes comes as 65536 and then 4464, and the next read delivers nothing and ends the
  // loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text->append(buffer, static_cast<size_t>(in.gcount()));
    if (text->size() > kMaxConfigBytes) return false;
  }
  return true;
}

// Sends one answer from the address its request went to. The socket is bound to the wildcard
// address, so without the IP_PKTINFO control message the kernel would choose the source itself.
// False means that the datagram was not sent; it is not tried again.
bool SendAnswer(int fd, const PendingAnswer& answer) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(answer.peer);
  to.sin_port = htons(answer.peerPort);
  iovec iov{const_cast<char*>(answer.datagram.data()), answer.datagram.size()};
  // Aligned because the CMSG macros reach into this buffer through cmsghdr pointers. CMSG_SPACE
  // counts the padding after the data, while the CMSG_LEN stored below does not.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = &to;
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // Finds the header through msg_control and msg_controllen, so both must be set before this.
  cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = IPPROTO_IP;
  cmsg->cmsg_type = IP_PKTINFO;
  cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_spec_dst.s_addr = htonl(answer.local);
  std::memcpy(CMSG_DATA(cmsg), &info, sizeof info);
  // MSG_DONTWAIT keeps a full send buffer from stalling the loop and delaying every other answer.
  return ::sendmsg(fd, &msg, MSG_DONTWAIT) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, logPath, readyPath;
  long port = 161;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Every option takes a value, so an argument with nothing after it is a usage error, whatever
    // its name.
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    char* end = nullptr;
    if (arg == "--config") {
      configPath = value;
    } else if (arg == "--log") {
      logPath = value;
    } else if (arg == "--ready-file") {
      readyPath = value;
    } else if (arg == "--port") {
      port = std::strtol(value.c_str(), &end, 10);
      // end stops at the first character not converted, so "80x" is refused. An empty value needs
      // its own test because it leaves end at the terminator, just as a valid number does.
      if (value.empty() || *end || port < 0 || port > 65535) return Usage();
    } else if (arg == "--seed") {
      seed = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end) return Usage();
    } else {
      return Usage();
    }
  }
  if (configPath.empty()) return Usage();

  std::string text, error;
  std::vector<AddressEntry> entries;
  if (!ReadFile(configPath, &text)) {
    std::fprintf(stderr, "qv_test_agent: %s cannot be read (or is too large)\n", configPath.c_str());
    return 1;
  }
  if (!ParseConfig(text, &entries, &error)) {
    std::fprintf(stderr, "qv_test_agent: %s: %s\n", configPath.c_str(), error.c_str());
    return 1;
  }
  // "fleet.conf" gives "." and "conf/fleet.conf" gives "conf".
  std::string baseDir = configPath.find('/') == std::string::npos ? "." : configPath.substr(0, configPath.rfind('/'));
  std::vector<ServedAddress> served;
  if (!LoadServed(entries, baseDir, &served, &error)) {
    std::fprintf(stderr, "qv_test_agent: %s\n", error.c_str());
    return 1;
  }

  FILE* log = nullptr;
  if (!logPath.empty() && !(log = std::fopen(logPath.c_str(), "w"))) {
    std::fprintf(stderr, "qv_test_agent: %s cannot be written\n", logPath.c_str());
    return 1;
  }
  uint64_t logBytes = 0;
  // The sink holds references to log and logBytes, so both must stay valid for as long as requests
  // are handed to the agent.
  Agent agent(std::move(served), seed, [&](std::string_view line) {
    if (!log) return;
    if (logBytes >= kMaxLogBytes) return;
    logBytes += line.size() + 1;
    // The line that reaches the limit is replaced by the notice. Later lines return at the check
    // above, so the notice is written only once.
    if (logBytes >= kMaxLogBytes) {
      std::fputs("log full: later requests are not logged\n", log);
    } else {
      std::fwrite(line.data(), 1, line.size(), log);
      std::fputc('\n', log);
    }
    // A test reads the log while the agent runs.
    std::fflush(log);
  });

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked first, or the default action would end the process before the signalfd could report
  // the signal. This way a stop request is one more descriptor to poll, and the cleanup after the
  // loop runs.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  ScopedFd signals(signalfd(-1, &stopSignals, SFD_CLOEXEC));
  ScopedFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!signals || !sock) {
    std::fprintf(stderr, "qv_test_agent: %s\n", std::strerror(errno));
    return 1;
  }
  int on = 1;
  int bufferBytes = 8 * 1024 * 1024;  // the system caps it at its own maximum
  (void)setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  (void)setsockopt(sock.get(), SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
  // Makes each received datagram carry the address it was sent to. Without it local would stay 0
  // in the loop below and the loopback check would discard every request.
  if (setsockopt(sock.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
    std::fprintf(stderr, "qv_test_agent: IP_PKTINFO: %s\n", std::strerror(errno));
    return 1;
  }
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_ANY);
  bound.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
    std::fprintf(stderr, "qv_test_agent: port %ld: %s\n", port, std::strerror(errno));
    return 1;
  }
  // Reads the address back because with port 0 the system picks the port during bind.
  socklen_t boundLength = sizeof bound;
  (void)getsockname(sock.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
  const unsigned actualPort = ntohs(bound.sin_port);

  if (!readyPath.empty()) {
    // Written under another name and then renamed, which replaces the target in one step, so a
    // process waiting for the ready file never finds it empty or half written. The socket is bound
    // by now, so requests sent from then on wait in its buffer.
    std::string temporary = readyPath + ".tmp";
    FILE* ready = std::fopen(temporary.c_str(), "w");
    if (!ready || std::fprintf(ready, "%u\n", actualPort) < 0 || std::fclose(ready) != 0 ||
        std::rename(temporary.c_str(), readyPath.c_str()) != 0) {
      std::fprintf(stderr, "qv_test_agent: %s cannot be written\n", readyPath.c_str());
      return 1;
    }
  }
  std::printf("ready port=%u addresses=%zu\n", actualPort, agent.served());
  std::fflush(stdout);

  // Static to keep 64 KiB off the stack. The extra byte lets a datagram over the limit show itself
  // by its length.
  static uint8_t datagram[kMaxRequestBytes + 1];
  bool running = true;
  uint64_t sendFailures = 0;  // a full send buffer loses the answer, as a network would
  // Each turn sends what is due, sleeps until the next due time or until a descriptor is readable,
  // then takes in waiting requests.
  while (running) {
    int64_t now = NowUs();
    PendingAnswer answer;
    while (agent.PopDue(now, &answer))
      if (!SendAnswer(sock.get(), answer)) ++sendFailures;
    timespec wait{};
    timespec* timeout = nullptr;
    if (auto due = agent.NextDue()) {
      // The clock is read again because sending took time. An answer that fell due meanwhile would
      // give a negative wait, which ppoll rejects, so it is raised to 0. With nothing queued the
      // timeout stays null and ppoll waits for a descriptor alone.
      int64_t left = std::max<int64_t>(*due - NowUs(), 0);
      wait.tv_sec = left / 1000000;
      // The rest below a second, in nanoseconds: 1500250 left gives 1 s and 500250000 ns.
      wait.tv_nsec = (left % 1000000) * 1000;
      timeout = &wait;
    }
    pollfd fds[2] = {{sock.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    int ready = ::ppoll(fds, 2, timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "qv_test_agent: poll: %s\n", std::strerror(errno));
      break;
    }
    // Also keeps the receive loop below from starting. Answers still queued at this point are not
    // sent.
    if (fds[1].revents & POLLIN) running = false;
    // Every datagram waiting now, up to a bound per turn so answers due
    // keep leaving on time under a flood.
    for (int turn = 0; running && (fds[0].revents & POLLIN) && turn < 1024; ++turn) {
      sockaddr_in from{};
      iovec iov{datagram, sizeof datagram};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
      // Set up anew for each datagram, because recvmsg overwrites the name and control lengths
      // with what it delivered.
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t got = ::recvmsg(sock.get(), &msg, MSG_DONTWAIT);
      // Usually the socket is drained; on any other error too, the next poll decides what to do.
      if (got < 0) break;
      uint32_t local = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info{};
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          // The destination from the packet's header, which picks the agent and later becomes the
          // source of the answer.
          local = ntohl(info.ipi_addr.s_addr);
        }
      }
      uint32_t peer = ntohl(from.sin_addr.s_addr);
      // Loopback only, both ends; a cut datagram is not a request.
      if (!IsLoopback(local) || !IsLoopback(peer) || (msg.msg_flags & MSG_TRUNC) ||
          static_cast<size_t>(got) > kMaxRequestBytes)
        continue;
      // The time is taken per datagram, so latency runs from when this one was read and not from
      // the start of the batch.
      agent.OnRequest(NowUs(), local, peer, ntohs(from.sin_port), datagram, static_cast<size_t>(got));
    }
  }

  const AgentCounts& c = agent.counts();
  // "answered" prints the queued count, so it includes answers that could not be sent and those
  // still waiting at the stop.
  std::fprintf(stderr,
               "qv_test_agent: received %llu, answered %llu, lost %llu, silent %llu, wrong community %llu, "
               "malformed %llu, queue full %llu, not sent %llu\n",
               static_cast<unsigned long long>(c.received), static_cast<unsigned long long>(c.queued),
               static_cast<unsigned long long>(c.lost), static_cast<unsigned long long>(c.silent),
               static_cast<unsigned long long>(c.wrongCommunity), static_cast<unsigned long long>(c.malformed),
               static_cast<unsigned long long>(c.queueFull), static_cast<unsigned long long>(sendFailures));
  if (log) std::fclose(log);
  if (!readyPath.empty()) (void)std::remove(readyPath.c_str());
  return 0;
}
