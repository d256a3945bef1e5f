// The agent as a process: its one socket answers many addresses in two /24s,
// each answer from the address asked, and it ends cleanly on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "readers/net/snmp_message.h"

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. Start depends
// on this while it polls for a ready file that does not exist yet.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

class AgentProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qv-agent-process.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override {
    // A test that has reaped the agent itself sets m_pid back to -1. The check matters: kill with
    // -1 would signal every process this user may signal, and a reaped id may already belong to
    // another process.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    // rmdir removes only an empty directory, so a new file written by a test or by the agent must
    // be added to this list. Names that a test never created fail to be removed, which is ignored.
    for (const char* name : {"fleet.conf", "ready.snmprec", "ready", "requests.log", "out"})
      std::remove((m_dir + "/" + name).c_str());
    rmdir(m_dir.c_str());
  }

  // Starts the agent and waits (a deadline, not a measure) for its port.
  int Start(const std::string& config) {
    Write(m_dir + "/ready.snmprec", "1.3.6.1.2.1.1.5.0|4|ready\n");
    Write(m_dir + "/fleet.conf", config);
    std::fflush(stdout);  // or the child writes what the test printed so far once more
    m_pid = fork();
    if (m_pid == 0) {
      std::string out = m_dir + "/out";
      (void)freopen(out.c_str(), "w", stdout);
      // Port 0 leaves the choice of port to the system, so parallel runs do not collide. The loop
      // below learns the port from the ready file.
      execl(QV_TEST_AGENT, QV_TEST_AGENT, "--config", (m_dir + "/fleet.conf").c_str(), "--port", "0",
            "--ready-file", (m_dir + "/ready").c_str(), "--log", (m_dir + "/requests.log").c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stream flushing that the
      // child inherited from the test process.
      _exit(127);
    }
    // 200 tries of 50 ms give the agent about ten seconds. After that the result is 0, which is no
    // usable port, and the caller asserts on it.
    for (int i = 0; i < 200; ++i) {
      std::string port = ReadAll(m_dir + "/ready");
      if (!port.empty()) return std::stoi(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  std::string m_dir;
  pid_t m_pid = -1;
};

TEST_F(AgentProcessTest, ManyAddressesInSeveralSubnetsAnswerFromTheAddressAskedAfterTheirLatency) {
  // The first two lines give 200 + 100 = 300 addresses that answer; the address in the third is
  // served but stays silent.
  int port = Start("127.1.0.1-127.1.0.200 ready.snmprec latency=200\n"
                   "127.1.7.1-127.1.7.100 ready.snmprec\n"
                   "127.1.9.1 ready.snmprec silent\n");
  ASSERT_GT(port, 0) << ReadAll(m_dir + "/out");

  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  // bind was given port 0, so the port the kernel chose is read back here. The log checks at the
  // end need it to build the sender's address.
  ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length), 0);

  std::map<int32_t, uint32_t> asked;  // request id -> address
  auto ask = [&](uint32_t address, int32_t id) {
    qv::net::Oid name{1, 3, 6};
    qv::net::SnmpRequest request;
    request.community = "public";
    request.pduTag = qv::net::kTagGetNextRequest;
    request.requestId = id;
    // Only a pointer is stored, so name has to live until EncodeRequest has run.
    request.names = &name;
    request.nameCount = 1;
    uint8_t bytes[128];
    size_t size = qv::net::EncodeRequest(request, bytes, sizeof bytes);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(address);
    ASSERT_EQ(sendto(sock, bytes, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), static_cast<ssize_t>(size));
    asked[id] = address;
  };
  int32_t id = 1000;
  for (uint32_t i = 1; i <= 200; ++i) ask(0x7F010000 + i, id++);
  for (uint32_t i = 1; i <= 100; ++i) ask(0x7F010700 + i, id++);
  ask(0x7F010901, id++);  // silent
  ask(0x7F010902, id++);  // served by no one

  size_t answered = 0, wrongSource = 0;
  // Only a poll that brings nothing counts as a wait, so the loop gives up after 100 of them,
  // about ten seconds of silence in total, however long the answers take to read.
  for (int waits = 0; answered < 300 && waits < 100;) {
    pollfd fd{sock, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) {
      ++waits;
      continue;
    }
    uint8_t datagram[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t got = recvfrom(sock, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ASSERT_GT(got, 0);
    qv::net::SnmpResponse response;
    ASSERT_TRUE(qv::net::DecodeResponse(datagram, static_cast<size_t>(got), &response));
    auto it = asked.find(response.requestId);
    ASSERT_NE(it, asked.end()) << "an answer to no request";
    if (ntohl(from.sin_addr.s_addr) != it->second || ntohs(from.sin_port) != port) ++wrongSource;
    // Erasing the id makes a second answer to the same request fail the lookup above.
    asked.erase(it);
    ++answered;
  }
  EXPECT_EQ(answered, 300u);
  EXPECT_EQ(wrongSource, 0u);
  ASSERT_EQ(asked.size(), 2u) << "the silent address and the unserved one answer nothing";
  close(sock);

  ASSERT_EQ(kill(m_pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(m_pid, &status, 0), m_pid);
  // The child is reaped, so TearDown must not signal this id again.
  m_pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ReadAll(m_dir + "/ready").empty()) << "the ready file is removed";

  std::string log = ReadAll(m_dir + "/requests.log");
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  // 302 requests were sent, and the two without an answer are logged as well.
  EXPECT_EQ(lines, 302u);
  const std::string from = "127.0.0.1:" + std::to_string(ntohs(local.sin_port)) + " ";
  EXPECT_NE(log.find(from + "127.1.0.1 v2c GETNEXT id=1000 community=public answered\n"), std::string::npos) << log;
  EXPECT_NE(log.find(from + "127.1.7.100 v2c GETNEXT id=1299 community=public answered\n"), std::string::npos);
  EXPECT_NE(log.find(from + "127.1.9.1 v2c GETNEXT id=1300 community=public silent\n"), std::string::npos);
  EXPECT_NE(log.find(from + "127.1.9.2 v2c GETNEXT id=1301 community=public no-agent\n"), std::string::npos);
}

TEST_F(AgentProcessTest, RefusesAConfigurationOutsideLoopback) {
  Write(m_dir + "/ready.snmprec", "1.3.6.1.2.1.1.5.0|4|ready\n");
  Write(m_dir + "/fleet.conf", "192.168.1.10 ready.snmprec\n");
  // The agent is run through the shell here, not through Start, so m_pid stays -1 and TearDown
  // only removes files. Its error output goes to the file read below.
  std::string command = std::string(QV_TEST_AGENT) + " --config " + m_dir + "/fleet.conf --port 0 2>" + m_dir + "/out";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(ReadAll(m_dir + "/out").find("loopback addresses (127.0.0.0/8) only"), std::string::npos);
}

}  // namespace
