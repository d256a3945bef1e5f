/*
 * Plays the network side of an SNMP reader in memory: agents, a transport, a random source and a
 * resolver. Send passes a request to the agent at that address and queues its answer with an
 * arrival time and the port it was asked from. Receive takes the earliest datagram for an open
 * port and moves the shared clock forward instead of sleeping. Losses, delays, spoilt answers and
 * closed ports are therefore repeatable. LoadTypicalPrinter fills an agent with an example printer
 * to be asked about.
 */
#include "tests/readers/net/fake_agent.h"

#include <algorithm>

namespace qv::net::testing {
namespace {

// Vectors compare element by element with a prefix first, which is the order of object
// identifiers, so the agent's sorted table can be walked by GetNext directly.
std::vector<uint32_t> Key(const Oid& oid) {
  std::vector<uint32_t> key;
  for (size_t i = 0; i < oid.size(); ++i) key.push_back(oid[i]);
  return key;
}

Oid FromKey(const std::vector<uint32_t>& key) {
  Oid oid;
  for (uint32_t subId : key) oid.Append(subId);
  return oid;
}

Oid Under(std::initializer_list<uint32_t> base, std::initializer_list<uint32_t> rest) {
  Oid oid(base);
  for (uint32_t subId : rest) oid.Append(subId);
  return oid;
}

}  // namespace

// Encodes the value and drops the first two octets, the tag and the length. The length is a single
// octet, since an int64_t has at most eight octets of contents. Encode puts a header back later.
AgentValue Integer(int64_t value) {
  uint8_t buffer[16];
  BerWriter out(buffer, sizeof buffer);
  out.PutInteger(value);
  return {kTagInteger, std::string(reinterpret_cast<char*>(buffer) + 2, out.size() - 2)};
}

AgentValue Text(std::string_view text) { return {kTagOctetString, std::string(text)}; }

// The value is widened to 64 bits first, so 0xFFFFFFFF stays positive and gets the leading zero
// octet an unsigned type needs.
AgentValue Counter(uint32_t value) {
  AgentValue v = Integer(value);
  v.tag = kTagCounter32;
  return v;
}

// Cutting two octets is right while the contents stay below 128 octets; from there on the length
// takes more than one.
AgentValue ObjectId(const Oid& oid) {
  uint8_t buffer[256];
  BerWriter out(buffer, sizeof buffer);
  out.PutOid(oid);
  return {kTagObjectId, std::string(reinterpret_cast<char*>(buffer) + 2, out.size() - 2)};
}

void FakeAgent::Set(const Oid& name, AgentValue value) { m_objects[Key(name)] = value; }
void FakeAgent::Remove(const Oid& name) { m_objects.erase(Key(name)); }

// Parses the request, looks the names up and encodes the response. An empty result stands for
// silence: Send queues nothing for it, and the asker runs into its timeout.
std::vector<uint8_t> FakeAgent::Answer(const uint8_t* data, size_t size) {
  BerReader datagram(data, size), message, pdu, list;
  int64_t version = 0;
  std::string_view asked;
  uint8_t pduTag = 0;
  if (!datagram.Expect(kTagSequence, &message) || !message.ReadInteger(&version) ||
      !message.ReadOctetString(&asked) || !message.ReadElement(&pduTag, &pdu))
    return {};
  // A wrong community or a version switched off is met with silence, not with an error. Version 0
  // is SNMPv1 and 1 is v2c.
  if (asked != community || (version == 1 && !answersV2c) || (version == 0 && !answersV1))
    return {};
  // The three integers sit in the same place in the request types handled here, but only GetBulk
  // uses the second and third as its counts; in the others they are error fields and are ignored.
  int64_t requestId = 0, nonRepeaters = 0, repetitions = 0;
  if (!pdu.ReadInteger(&requestId) || !pdu.ReadInteger(&nonRepeaters) ||
      !pdu.ReadInteger(&repetitions) || !pdu.Expect(kTagSequence, &list))
    return {};
  std::vector<Oid> names;
  while (!list.AtEnd()) {
    BerReader binding, name;
    Oid oid;
    if (!list.Expect(kTagSequence, &binding) || !binding.Expect(kTagObjectId, &name) ||
        !name.ToOid(&oid))
      return {};
    names.push_back(oid);
  }
  // Noted once the whole request has parsed, so malformed ones do not appear, while a type refused
  // further down does.
  requests.push_back(pduTag);

  const bool v1 = version == 0;
  int64_t errorStatus = 0, errorIndex = 0;
  std::vector<Binding> out;
  auto next = [&](const Oid& after, Binding* found) {
    // Strictly after the given name, which need not exist itself; so a walk can start from a bare
    // column.
    const auto it = m_objects.upper_bound(Key(after));
    if (it == m_objects.end()) return false;
    *found = {FromKey(it->first), it->second};
    return true;
  };
  const AgentValue endOfMib{kTagEndOfMibView, ""};
  if (pduTag == kTagGetRequest) {
    for (size_t i = 0; i < names.size(); ++i) {
      const auto it = m_objects.find(Key(names[i]));
      if (it != m_objects.end()) {
        out.push_back({names[i], it->second});
      } else if (v1) {
        // SNMPv1 cannot mark a single name as missing, so the whole request fails with noSuchName
        // (2) and the position counted from 1: a missing second name gives index 2.
        errorStatus = 2;
        errorIndex = static_cast<int64_t>(i + 1);
        break;
      } else {
        // In v2c a missing name gets a marker in its own binding, and the others still receive
        // their values.
        out.push_back({names[i], {kTagNoSuchObject, ""}});
      }
    }
  } else if (pduTag == kTagGetNextRequest) {
    for (size_t i = 0; i < names.size(); ++i) {
      Binding found;
      if (next(names[i], &found)) {
        out.push_back(found);
      } else if (v1) {
        errorStatus = 2;
        errorIndex = static_cast<int64_t>(i + 1);
        break;
      } else {
        out.push_back({names[i], endOfMib});
      }
    }
  } else if (pduTag == kTagGetBulkRequest && !v1) {
    // A negative count becomes 0 and one beyond the list becomes its size, so the iterator
    // arithmetic below stays in range: 5 with three names gives 3.
    const size_t n = std::min<size_t>(std::max<int64_t>(nonRepeaters, 0), names.size());
    for (size_t i = 0; i < n; ++i) {
      Binding found;
      out.push_back(next(names[i], &found) ? found : Binding{names[i], endOfMib});
    }
    std::vector<Oid> cursors(names.begin() + n, names.end());
    for (int64_t r = 0; r < repetitions && !cursors.empty(); ++r) {
      // Rows are added whole or not at all. With two cursors and a limit of 5, two rows give four
      // bindings and the third, which would make six, is left out.
      if (out.size() + cursors.size() > maxBindings) break;
      for (Oid& cursor : cursors) {
        Binding found;
        if (next(cursor, &found)) {
          out.push_back(found);
          // Each column goes on from the name it just found. One that has run out keeps its cursor
          // and repeats the end marker in later rows.
          cursor = found.name;
        } else {
          out.push_back({cursor, endOfMib});
        }
      }
    }
  } else {
    // Other request types, and GetBulk in SNMPv1, which does not have it, get no answer.
    return {};
  }
  // An error answer repeats the asked names with null values, so values found before the failing
  // name are not sent.
  if (errorStatus != 0) {
    out.clear();
    for (const Oid& name : names) out.push_back({name, {kTagNull, ""}});
  }

  std::vector<uint8_t> buffer = Encode(version, requestId, errorStatus, errorIndex, out);
  // A limit of 0 means none. An answer over the limit is replaced by tooBig (1) with the asked
  // names and null values.
  if (maxAnswerBytes && buffer.size() > maxAnswerBytes) {
    out.clear();
    for (const Oid& name : names) out.push_back({name, {kTagNull, ""}});
    buffer = Encode(version, requestId, 1, 0, out);
  }
  return buffer;
}

std::vector<uint8_t> FakeAgent::Encode(int64_t version, int64_t requestId, int64_t errorStatus,
                                       int64_t errorIndex, const std::vector<Binding>& out) {
  std::vector<uint8_t> buffer(65536);
  BerWriter w(buffer.data(), buffer.size());
  const size_t m = w.Begin(kTagSequence);
  w.PutInteger(version);
  w.PutOctetString(community);
  const size_t p = w.Begin(kTagResponse);
  w.PutInteger(requestId);
  w.PutInteger(errorStatus);
  w.PutInteger(errorIndex);
  const size_t l = w.Begin(kTagSequence);
  for (const Binding& binding : out) {
    const size_t b = w.Begin(kTagSequence);
    w.PutOid(binding.name);
    // The contents are already encoded, so the octet string writer is used merely to add the
    // length and the value's own tag.
    w.PutOctetString(binding.value.contents, binding.value.tag);
    w.End(b);
  }
  // Closed from the inside out, since each outer length covers the headers within it.
  w.End(l);
  w.End(p);
  w.End(m);
  // If it did not fit, the result is empty, which counts as no answer.
  buffer.resize(w.ok() ? w.size() : 0);
  return buffer;
}

NetAddress Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  NetAddress address;
  address.family = 4;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  address.port = port;
  return address;
}

NetAddress Ipv6Loopback(uint16_t port) {
  NetAddress address;
  address.family = 6;
  address.bytes[15] = 1;
  address.port = port;
  return address;
}

namespace {
// The port is part of the key, so two agents can share an address on different ports. The family
// is too, which keeps IPv4 and IPv6 addresses with equal bytes apart.
std::vector<uint8_t> AddressKey(const NetAddress& address) {
  std::vector<uint8_t> key(address.bytes, address.bytes + 16);
  key.push_back(address.family);
  key.push_back(static_cast<uint8_t>(address.port >> 8));
  key.push_back(static_cast<uint8_t>(address.port));
  return key;
}
}  // namespace

void FakeTransport::AddAgent(const NetAddress& address, FakeAgent* agent, uint32_t latencyMs) {
  const auto key = AddressKey(address);
  if (const auto it = m_agentAt.find(key); it != m_agentAt.end()) {
    // Replaced in place, so the index stored for the address stays right.
    m_agents[it->second] = {address, agent, latencyMs};
    return;
  }
  m_agentAt[key] = m_agents.size();
  m_agents.push_back({address, agent, latencyMs});
}

// A port of 0 means the one in use, which is opened if there is none yet.
void FakeTransport::Inject(uint64_t atMs, const NetAddress& from, std::vector<uint8_t> bytes,
                           uint16_t toPort) {
  m_pending.push_back(
      {atMs, from, std::move(bytes), false, false, toPort ? toPort : PortInUse(from.family)});
}

// Opens the family's socket on first use by taking the next port number; later calls return the
// same one until Renew.
uint16_t FakeTransport::PortInUse(uint8_t family) {
  Sockets& sockets = SocketsOf(family);
  if (sockets.inUse == 0) sockets.inUse = m_nextPort++;
  return sockets.inUse;
}

size_t FakeTransport::OpenSockets(uint8_t family) const {
  const Sockets& sockets = family == 6 ? m_sockets6 : m_sockets4;
  return (sockets.inUse ? 1 : 0) + sockets.replaced.size();
}

bool FakeTransport::IsOpen(uint8_t family, uint16_t port) {
  const Sockets& sockets = SocketsOf(family);
  return port == sockets.inUse || std::find(sockets.replaced.begin(), sockets.replaced.end(),
                                            port) != sockets.replaced.end();
}

// The old port joins the replaced ones and goes on receiving, so late answers still arrive. With
// keepReplaced 1, a second renewal closes the oldest. A failing renewal changes nothing.
bool FakeTransport::Renew(uint8_t family, size_t keepReplaced) {
  if (failRenew) return false;
  Sockets& sockets = SocketsOf(family);
  if (sockets.inUse) sockets.replaced.push_back(sockets.inUse);
  while (sockets.replaced.size() > keepReplaced) sockets.replaced.pop_front();
  sockets.inUse = m_nextPort++;
  return true;
}

void FakeTransport::CloseReplaced(uint8_t family, size_t keep) {
  std::deque<uint16_t>& replaced = SocketsOf(family).replaced;
  while (replaced.size() > keep) replaced.pop_front();
}

void FakeTransport::Wait(uint32_t timeoutMs) {
  // A wake-up ends one wait without time passing, and is used up by it.
  if (m_woken) {
    m_woken = false;
    return;
  }
  const uint64_t now = m_clock.GetTickCount64();
  uint64_t until = now + timeoutMs;
  for (const Pending& p : m_pending) {
    // Datagrams for closed ports do not end the wait, and one already there ends it at once. At
    // 100 with a timeout of 50, an arrival at 120 moves the clock to 120. Nothing is taken from
    // the queue.
    if (IsOpen(p.from.family, p.toPort)) until = std::min(until, std::max(p.atMs, now));
  }
  if (until > now) m_clock.AdvanceTime(static_cast<uint32_t>(until - now));
}

bool FakeRandom::Fill(uint8_t* data, size_t size) {
  if (fails) return false;
  for (size_t at = 0; at < size; at += 4) {
    uint32_t value = 0;
    // Queued values go out first, so a test can dictate the next numbers; after them comes a
    // sequence that repeats for the same starting state.
    if (!queued.empty()) {
      value = queued.front();
      queued.pop_front();
    } else {
      // splitmix64
      uint64_t z = (state += 0x9E3779B97F4A7C15u);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      value = static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // Highest byte first, so a queued 0x01020304 gives 01 02 03 04. Six bytes use up two values,
    // the second giving only its upper half.
    for (size_t i = 0; i < 4 && at + i < size; ++i) {
      data[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
  }
  return true;
}

// Queued like a datagram but without bytes; Receive reports it as discarded.
void FakeTransport::InjectRefusal(uint64_t atMs, uint8_t family) {
  NetAddress from;
  from.family = family;
  m_pending.push_back({atMs, from, {}, false, true, PortInUse(family)});
}

// Reports success on each path, as a datagram's sender does not learn of its loss. Counting, log
// and hook come before the drops, so a test sees lost requests too.
bool FakeTransport::Send(const NetAddress& to, const uint8_t* data, size_t size) {
  ++sent;
  const std::vector<uint8_t> request(data, data + size);
  const uint16_t port = PortInUse(to.family);
  if (keepLog) log.push_back({to, port, request, m_clock.GetTickCount64()});
  // Runs before the agent is looked up, so what the hook changes there already applies to this
  // request.
  if (onRequest) onRequest(to, request);
  if (dropNextRequests > 0) {
    --dropNextRequests;
    return true;
  }
  const auto at = m_agentAt.find(AddressKey(to));
  if (at == m_agentAt.end()) return true;
  const Agent& agent = m_agents[at->second];
  std::vector<uint8_t> answer = agent.agent->Answer(data, size);
  if (answer.empty()) return true;
  // Counts real answers only: a request the agent met with silence does not use up a drop.
  if (dropNextAnswers > 0) {
    --dropNextAnswers;
    return true;
  }
  if (spoilAnswer) spoilAnswer(answer);
  // Tied to the port the request left from, so the answer is lost if that port closes before it is
  // received.
  m_pending.push_back({m_clock.GetTickCount64() + agent.latencyMs, to, std::move(answer),
                       oversizeAnswers, false, port});
  return true;
}

Received FakeTransport::Receive(uint8_t family, uint32_t timeoutMs, uint8_t* buffer,
                                size_t capacity, size_t* size, NetAddress* from) {
  const uint64_t deadline = m_clock.GetTickCount64() + timeoutMs;
  const auto ofFamily = [family](const Pending& p) {
    return family == 0 || p.from.family == family;
  };
  // What has arrived at a closed port is lost.
  const size_t before = m_pending.size();
  // Only what has arrived by now is removed and counted as lost; a later arrival for a closed port
  // stays queued until its time comes.
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                 [&](const Pending& p) {
                                   return ofFamily(p) && p.atMs <= m_clock.GetTickCount64() &&
                                          !IsOpen(p.from.family, p.toPort);
                                 }),
                  m_pending.end());
  lostAtClosedPorts += static_cast<uint32_t>(before - m_pending.size());
  auto first = m_pending.end();
  // Takes the earliest arrival within the deadline. The strict comparison keeps the order of
  // queuing for equal times.
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    if (ofFamily(*it) && it->atMs <= deadline && IsOpen(it->from.family, it->toPort) &&
        (first == m_pending.end() || it->atMs < first->atMs))
      first = it;
  }
  if (first == m_pending.end()) {
    // A timeout uses up the full wait, so the caller's own timers move on as they would with a
    // real socket.
    m_clock.AdvanceTime(static_cast<uint32_t>(deadline - m_clock.GetTickCount64()));
    return Received::TimedOut;
  }
  if (const uint64_t now = m_clock.GetTickCount64(); first->atMs > now)
    m_clock.AdvanceTime(static_cast<uint32_t>(first->atMs - now));
  // Moved out before the erase, which invalidates the iterator.
  const Pending datagram = std::move(*first);
  m_pending.erase(first);
  *from = datagram.from;
  // The sender is already filled in here, but buffer and size are untouched for a refusal or an
  // oversized datagram.
  if (datagram.refusal) return Received::Discarded;
  if (datagram.oversized || datagram.bytes.size() > capacity) return Received::Oversized;
  std::copy(datagram.bytes.begin(), datagram.bytes.end(), buffer);
  *size = datagram.bytes.size();
  return Received::Datagram;
}

Resolution FakeResolver::Resolve(std::string_view host, NetAddress* address) {
  ++calls;
  const std::string name(host);
  if (costMs > 0 && clock) {
    const uint64_t now = clock->GetTickCount64();
    // Keeps the first start time when the name is already being looked up. With a cost of 300, a
    // lookup begun at 1000 is pending up to 1299 and done at 1300.
    const auto started = m_started.emplace(name, now).first;
    if (now - started->second < costMs) return Resolution::Pending;
    // Forgotten once finished, so the next lookup of this name takes its time again.
    m_started.erase(started);
  }
  const auto it = names.find(name);
  if (it == names.end()) return Resolution::Failed;
  *address = it->second;
  return Resolution::Resolved;
}

Oid HrDevice(uint32_t column, uint32_t device) {
  return Under({1, 3, 6, 1, 2, 1, 25, 3, 2, 1}, {column, device});
}
Oid HrPrinter(uint32_t column, uint32_t device) {
  return Under({1, 3, 6, 1, 2, 1, 25, 3, 5, 1}, {column, device});
}
// A table cell is named by column, then device, then row: Supply(9, 1, 2) is
// 1.3.6.1.2.1.43.11.1.1.9.1.2. A walk therefore returns a whole column before the next one.
Oid Supply(uint32_t column, uint32_t device, uint32_t row) {
  return Under({1, 3, 6, 1, 2, 1, 43, 11, 1, 1}, {column, device, row});
}
Oid Colorant(uint32_t column, uint32_t device, uint32_t row) {
  return Under({1, 3, 6, 1, 2, 1, 43, 12, 1, 1}, {column, device, row});
}
Oid Input(uint32_t column, uint32_t device, uint32_t row) {
  return Under({1, 3, 6, 1, 2, 1, 43, 8, 2, 1}, {column, device, row});
}
Oid Alert(uint32_t column, uint32_t device, uint32_t row) {
  return Under({1, 3, 6, 1, 2, 1, 43, 18, 1, 1}, {column, device, row});
}
Oid Cover(uint32_t column, uint32_t device, uint32_t row) {
  return Under({1, 3, 6, 1, 2, 1, 43, 6, 1, 1}, {column, device, row});
}
Oid Marker(uint32_t column, uint32_t device, uint32_t row) {
  return Under({1, 3, 6, 1, 2, 1, 43, 10, 2, 1}, {column, device, row});
}

// Two devices are listed, of which only the first has the printer type; the printer tables below
// use its index, 1, so a reader has to find the right device first.
void LoadTypicalPrinter(FakeAgent& agent) {
  const Oid printerType{1, 3, 6, 1, 2, 1, 25, 3, 1, 5};
  const Oid networkType{1, 3, 6, 1, 2, 1, 25, 3, 1, 4};
  agent.Set({1, 3, 6, 1, 2, 1, 1, 1, 0}, Text("Example printer"));
  agent.Set(HrDevice(1, 1), Integer(1));
  agent.Set(HrDevice(1, 2), Integer(2));
  agent.Set(HrDevice(2, 1), ObjectId(printerType));
  agent.Set(HrDevice(2, 2), ObjectId(networkType));
  agent.Set(HrDevice(3, 1), Text("Example Laser 9000"));
  agent.Set(HrDevice(3, 2), Text("Ethernet"));
  agent.Set(HrDevice(5, 1), Integer(2));
  agent.Set(HrDevice(5, 2), Integer(2));
  agent.Set(HrPrinter(1, 1), Integer(3));
  // One zero byte, not an empty text; a plain literal would end at the NUL.
  agent.Set(HrPrinter(2, 1), Text(std::string(1, '\0')));
  agent.Set(Cover(2, 1, 1), Text("Front cover"));
  agent.Set(Cover(3, 1, 1), Integer(4));
  agent.Set(Input(9, 1, 1), Integer(250));
  agent.Set(Input(9, 1, 2), Integer(500));
  agent.Set(Input(10, 1, 1), Integer(200));
  agent.Set(Input(10, 1, 2), Integer(-3));
  agent.Set(Marker(4, 1, 1), Counter(12345));
  const struct {
    int type, cls, colorant, max, level;
    const char* descr;
  } supplies[] = {
      {3, 3, 1, 1000, 800, "Black Toner"},   {3, 3, 2, 1000, 500, "Cyan Toner"},
      {3, 3, 3, 1000, 250, "Magenta Toner"}, {3, 3, 4, 1000, 1000, "Yellow Toner"},
      {4, 4, 0, 100, 90, "Waste Toner Box"}, {9, 3, 0, 50000, 25000, "Drum"},
  };
  uint32_t row = 1;
  for (const auto& s : supplies) {
    // Points to a row of the colorant table filled below: 2 leads to "cyan". The waste box and the
    // drum have 0, for which there is no row.
    agent.Set(Supply(3, 1, row), Integer(s.colorant));
    agent.Set(Supply(4, 1, row), Integer(s.cls));
    agent.Set(Supply(5, 1, row), Integer(s.type));
    agent.Set(Supply(6, 1, row), Text(s.descr));
    agent.Set(Supply(8, 1, row), Integer(s.max));
    agent.Set(Supply(9, 1, row), Integer(s.level));
    ++row;
  }
  const char* colorants[] = {"black", "cyan", "magenta", "yellow"};
  for (uint32_t i = 0; i < 4; ++i) agent.Set(Colorant(4, 1, i + 1), Text(colorants[i]));
  // No alert rows are set, so a walk into that table lands on this name and has to notice that it
  // lies outside.
  agent.Set({1, 3, 6, 1, 2, 1, 43, 18, 2, 0}, Integer(0));  // beyond the alert table
  // What describes it.
  SetUpTime(agent, 360000);
  agent.Set({1, 3, 6, 1, 2, 1, 1, 4, 0}, Text("Help desk, extension 123"));
  agent.Set({1, 3, 6, 1, 2, 1, 1, 5, 0}, Text("PRN-EXAMPLE-01"));
  agent.Set({1, 3, 6, 1, 2, 1, 1, 6, 0}, Text("Second floor, room 204"));
  agent.Set({1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 17, 1}, Text("SN0001234"));
  agent.Set({1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1, 9, 1}, Text("FW 2.4.1"));
  agent.Set(Input(12, 1, 1), Text("Plain A4"));
  agent.Set({1, 3, 6, 1, 2, 1, 43, 16, 5, 1, 2, 1, 1}, Text("Ready"));
  agent.Set({1, 3, 6, 1, 2, 1, 43, 16, 5, 1, 2, 1, 2}, Text("Tray 2 A4"));
}

// Time ticks are hundredths of a second, so 360000 is one hour. The contents are those of an
// integer, and only the tag differs.
void SetUpTime(FakeAgent& agent, uint32_t ticks) {
  AgentValue value = Integer(ticks);
  value.tag = kTagTimeTicks;
  agent.Set({1, 3, 6, 1, 2, 1, 1, 3, 0}, value);
}

// The request id of a request datagram; -1 when it has none.
int32_t RequestIdOf(const std::vector<uint8_t>& request) {
  // Reads just as far as the id and accepts whatever PDU type it finds, so it also works on
  // requests the agent would not answer.
  BerReader datagram(request.data(), request.size()), message, pdu;
  int64_t version = -1, id = -1;
  std::string_view community;
  uint8_t tag = 0;
  if (!datagram.Expect(kTagSequence, &message) || !message.ReadInteger(&version) ||
      !message.ReadOctetString(&community) || !message.ReadElement(&tag, &pdu) ||
      !pdu.ReadInteger(&id))
    return -1;
  return static_cast<int32_t>(id);
}

}  // namespace qv::net::testing
