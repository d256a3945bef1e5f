#pragma once
// Which recording each loopback address serves and how it behaves, one
// address or an inclusive range of addresses a line:
//
//   ADDRESS[-LAST] FILE [community=NAME] [latency=MS] [loss=PERCENT] [silent]
//
// '#' starts a comment line. Only 127.0.0.0/8 is accepted; an address named
// twice is an error. A relative FILE is taken from the configuration's folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agent {

constexpr size_t kMaxAddresses = 65536;
constexpr uint32_t kMaxLatencyMs = 60000;
constexpr size_t kMaxConfigBytes = 16 * 1024 * 1024;

struct Behaviour {
  uint32_t latencyMs = 0;
  double lossPercent = 0;  // requests dropped, as if lost on the way
  bool silent = false;     // takes every request and answers none
};

struct AddressEntry {
  uint32_t address = 0;  // host order
  std::string file;
  std::string community = "public";
  Behaviour behaviour;
};

// Dotted quad to host order.
bool ParseIpv4(std::string_view text, uint32_t* address);
std::string Ipv4ToString(uint32_t address);
inline bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

// False with *error naming the line on anything malformed or out of bounds.
bool ParseConfig(std::string_view text, std::vector<AddressEntry>* entries, std::string* error);

}  // namespace qv::agent
