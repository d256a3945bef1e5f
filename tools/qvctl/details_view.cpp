/*
 * Turns the details read from a printer into text lines and JSON, and picks the one condition most
 * worth showing. Small helpers put levels, severities and codes into words, falling back to the
 * bare number where no words are known. The phrases for a supply, a tray and an alert are built
 * once and used by both the listing and the JSON, so the two agree. Strings from the details pass
 * through PrintableText on their way into a phrase, while the JSON's own fields get them
 * unchanged. The functions keep no state between calls.
 */
#include "tools/qvctl/details_view.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "common/printer_mib.h"
#include "common/reader_record_layout.h"
#include "common/utc_time.h"
#include "common/printer_mib_words.h"
#include "tools/qvctl/record_view.h"

namespace qv {
namespace {

// Changes only an ASCII small letter, whatever the locale: b is 98 and becomes 66, B. An empty
// text or one starting with a digit comes back as it was.
std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// FormatUtcTime's text is ASCII.
std::string TimeText(uint64_t utcMilliseconds) {
  // Each 16-bit unit is cut down to one char, which loses nothing only as long as the text is
  // ASCII.
  const std::u16string text = FormatUtcTime(utcMilliseconds);
  return std::string(text.begin(), text.end());
}

// A class the printer gave decides alone, even against the type. The type is looked up only when
// the class is missing, and with neither the supply counts as one that is used up.
bool IsReceptacle(const SupplyDetails& s) {
  if (s.supplyClass) return *s.supplyClass == mib::kClassReceptacle;
  const mib::SupplyTypeInfo* type = s.type ? mib::FindSupplyType(*s.type) : nullptr;
  return type != nullptr && type->kind == mib::Subject::Receptacle;
}

// A level the printer gave, in words: its percentage where there is one,
// else the MIB's special values.
std::string LevelWords(const std::optional<uint8_t>& percent, const std::optional<int32_t>& level,
                       bool receptacle) {
  // The percentage wins over the raw level. For a receptacle it means the space left, so 0 reads
  // "full" and 30 reads "30 % space left", where a consumable shows "0 %" and "30 %".
  if (percent) {
    if (receptacle) return *percent == 0 ? "full" : std::to_string(*percent) + " % space left";
    return std::to_string(*percent) + " %";
  }
  if (!level) return "level not given";
  // Without a percentage an ordinary number says nothing about how full the supply is, so it is
  // shown as it stands: 40 becomes "level 40".
  switch (*level) {
    case mib::kValueSomeRemaining: return receptacle ? "some space left" : "some remaining";
    case mib::kValueUnknown: return "level unknown";
    case mib::kValueOther: return "level other";
    default: return "level " + std::to_string(*level);
  }
}

// Only the first word gets a capital. With the type words "toner" and the colour "black" the label
// is "Black toner", and without a colour it is "Toner".
std::string SupplyLabel(const SupplyDetails& s) {
  std::string type;
  if (s.type) {
    // These two values are worded here so that the label still says it is a supply. A type without
    // words keeps its number, so that it can be looked up.
    type = *s.type == mib::kSupplyTypeOther     ? "other supply"
           : *s.type == mib::kSupplyTypeUnknown ? "supply of unknown type"
                                                : SupplyTypeWords(*s.type);
    if (type.empty()) type = "supply of type " + std::to_string(*s.type);
  } else {
    type = "supply";
  }
  // The comparison is exact and uses the colour as stored, so only these lower-case placeholders
  // are dropped.
  if (s.colour.empty() || s.colour == "unknown" || s.colour == "none") return Capitalised(type);
  return Capitalised(PrintableText(s.colour)) + " " + type;
}

// A missing severity and one without known words read differently: the second keeps its number, as
// in "severity 9".
std::string SeverityText(const std::optional<int32_t>& severity) {
  if (!severity) return "severity not given";
  const std::string words = SeverityWords(*severity);
  return !words.empty() ? words : "severity " + std::to_string(*severity);
}

// The alert in the printer's words where it gave some, else the code's.
std::string AlertWords(const AlertDetails& a) {
  if (!a.description.empty()) return PrintableText(a.description);
  if (!a.code) return "no description";
  const std::string words = AlertCodeWords(*a.code);
  return !words.empty() ? words : "code " + std::to_string(*a.code);
}

// A missing or unknown severity ranks 0, so in Pick it cannot displace an alert already chosen.
uint8_t SeverityRank(const std::optional<int32_t>& severity) {
  const mib::SeverityInfo* row = severity ? mib::FindSeverity(*severity) : nullptr;
  return row ? row->rank : 0;
}

bool IsCritical(const std::optional<int32_t>& severity) {
  const mib::SeverityInfo* row = severity ? mib::FindSeverity(*severity) : nullptr;
  return row != nullptr && row->critical;
}

// A candidate for the worst condition.
struct Condition {
  bool critical = false;
  uint8_t rank = 0;  // severity rank, for alerts
  std::string text;
};

// The order is: a critical alert, a supply at or below kLowSupplyPercent, any other alert, then
// the least supply whatever its level. The result is empty only when both lists are. Only the
// highest-ranked alert is asked whether it is critical, so critical severities must have the
// highest ranks in the table.
std::string Pick(const std::vector<Condition>& alerts,
                 const std::vector<std::pair<unsigned, std::string>>& supplies) {
  // The comparisons are strict, so among equals the first one wins and the printer's own order is
  // kept. The pointers refer to the caller's vectors, which stay unchanged here.
  const Condition* worstAlert = nullptr;
  for (const Condition& c : alerts)
    if (worstAlert == nullptr || c.rank > worstAlert->rank) worstAlert = &c;
  // The smallest percentage is the worst for both kinds of supply, because a receptacle's
  // percentage is its free space: 5 means nearly empty toner or a nearly full waste box.
  const std::pair<unsigned, std::string>* least = nullptr;
  for (const auto& s : supplies)
    if (least == nullptr || s.first < least->first) least = &s;
  if (worstAlert != nullptr && worstAlert->critical) return worstAlert->text;
  if (least != nullptr && least->first <= kLowSupplyPercent) return least->second;
  if (worstAlert != nullptr) return worstAlert->text;
  if (least != nullptr) return least->second;
  return {};
}

// A missing level shows as a question mark, but a missing capacity drops the second half: "40 of
// 100", "? of 100", "40", or just "?".
std::string Numbers(const std::optional<int32_t>& level, const std::optional<int32_t>& capacity) {
  std::string out;
  if (level) {
    out = *level == mib::kValueSomeRemaining ? "some"
          : *level == mib::kValueUnknown     ? "unknown"
          : *level == mib::kValueOther       ? "other"
                                             : std::to_string(*level);
  } else {
    out = "?";
  }
  if (capacity) {
    out += " of ";
    out += *capacity == mib::kValueUnknown ? "unknown"
           : *capacity == mib::kValueOther ? "other"
                                           : std::to_string(*capacity);
  }
  return out;
}

// Null stands for a version that is not known. The listing then leaves the version out and the
// JSON writes null.
const char* SnmpVersionKey(DetailsSnmpVersion version) {
  switch (version) {
    case DetailsSnmpVersion::kV1: return "v1";
    case DetailsSnmpVersion::kV2c: return "v2c";
    case DetailsSnmpVersion::kV3: return "v3";
    default: return nullptr;
  }
}

// The details use an empty string for a value the printer did not give, and the JSON shows that as
// null.
std::optional<std::string> TextOrNull(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}
std::optional<std::string> WordsOrNull(std::string words) {
  if (words.empty()) return std::nullopt;
  return words;
}
// Gives no text both for a missing number and for one without known words. The JSON writes the
// number under its own key next to it, so the two cases can still be told apart.
template <typename T>
std::optional<std::string> WordsOf(const std::optional<T>& value, std::string (*words)(int64_t)) {
  return value ? WordsOrNull(words(*value)) : std::nullopt;
}

// Writes nothing for a count of zero. Three trays left out give "and 3 more trays the printer
// gave, not kept", indented like the entries above it.
void LeftOut(std::vector<std::string>& lines, uint32_t count, const char* what) {
  if (count != 0)
    lines.push_back("  and " + std::to_string(count) + " more " + what +
                    " the printer gave, not kept");
}

}  // namespace

// The printer's own description comes last in brackets, as in "Black toner 30 % (Cartridge A)",
// and the brackets go when it is empty.
std::string DetailsSupplyText(const SupplyDetails& s) {
  std::string text = SupplyLabel(s) + " " + LevelWords(s.percent, s.level, IsReceptacle(s));
  if (!s.description.empty()) text += " (" + PrintableText(s.description) + ")";
  return text;
}

std::string DetailsSupplyLabel(const SupplyDetails& s) { return SupplyLabel(s); }

std::string DetailsTrayText(const TrayDetails& t) {
  std::string text = t.name.empty() ? std::string("(no name)") : PrintableText(t.name);
  text += ": " + Numbers(t.level, t.capacity);
  if (t.status) {
    // The buffer holds "0x", the eight digits of a 32-bit value and the terminator, 11 of its 16
    // characters.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(*t.status));
    text += ", status " + std::string(hex);
  }
  if (!t.mediaName.empty()) text += ", media " + PrintableText(t.mediaName);
  // One known dimension is enough to show the size, with a question mark for the other: "size 2970
  // x ? (unit 4)". The unit is the bare number and appears only together with a size.
  if (t.mediaFeedSize || t.mediaCrossFeedSize)
    text += ", size " + (t.mediaFeedSize ? std::to_string(*t.mediaFeedSize) : "?") + " x " +
            (t.mediaCrossFeedSize ? std::to_string(*t.mediaCrossFeedSize) : "?") +
            (t.sizeUnit ? " (unit " + std::to_string(*t.sizeUnit) + ")" : "");
  return text;
}

std::string DetailsAlertText(const AlertDetails& a) {
  std::string text = SeverityText(a.severity) + ": " + AlertWords(a);
  std::vector<std::string> about;
  // The code is added only when the description took its place in the main text. Without a
  // description AlertWords has already used the code, and it would appear twice.
  if (a.code && !a.description.empty()) {
    const std::string words = AlertCodeWords(*a.code);
    about.push_back(!words.empty() ? words : "code " + std::to_string(*a.code));
  }
  if (a.group) {
    std::string group = AlertGroupWords(*a.group);
    if (group.empty()) group = "group " + std::to_string(*a.group);
    // The index belongs to the group, so it is shown only behind one: "group 40 2" is entry 2 of
    // group 40.
    if (a.groupIndex) group += " " + std::to_string(*a.groupIndex);
    about.push_back(group);
  }
  if (a.trainingLevel) about.push_back("training level " + std::to_string(*a.trainingLevel));
  if (!about.empty()) {
    text += " (";
    for (size_t i = 0; i < about.size(); ++i) text += (i ? ", " : "") + about[i];
    text += ")";
  }
  return text;
}

// Details decide alone when they are given, even if they yield no condition, and the record is not
// looked at then. The record serves only when details is null, and one that cannot be viewed or is
// not ours gives an empty text.
std::string WorstCondition(const PrinterDetails* details, const uint8_t* record, size_t size) {
  std::vector<Condition> alerts;
  std::vector<std::pair<unsigned, std::string>> supplies;
  if (details != nullptr) {
    for (const AlertDetails& a : details->alerts)
      alerts.push_back({IsCritical(a.severity), SeverityRank(a.severity),
                        SeverityText(a.severity) + ": " + AlertWords(a)});
    // A supply without a percentage cannot be compared with the others, so it is left out here,
    // although DescribeDetails still lists it.
    for (const SupplyDetails& s : details->supplies)
      if (s.percent) supplies.emplace_back(*s.percent, DetailsSupplyText(s));
    return Pick(alerts, supplies);
  }
  RecordView v;
  if (!ViewRecord(record, size, &v) || !v.ours) return {};
  if (v.alert)
    alerts.push_back(
        {IsCritical(v.alert->severity), SeverityRank(v.alert->severity), v.alert->text});
  // A level above 100 in the record is no percentage. Letting it in could make it the chosen text
  // when nothing else is there.
  for (const SupplyView& s : v.supplies)
    if (s.level <= 100) supplies.emplace_back(s.level, s.text);
  return Pick(alerts, supplies);
}

// Single facts are left out when missing, but the supplies, trays, bins and alerts keep their
// heading with a count, so "Alerts: 0" says there were none. The counts cover the entries kept,
// and LeftOut adds the rest below them.
std::vector<std::string> DescribeDetails(const PrinterDetails& d) {
  std::vector<std::string> lines;
  const auto text = [&](const char* label, const std::string& value) {
    if (!value.empty()) lines.push_back(std::string(label) + ": " + PrintableText(value));
  };
  text("Model", d.model);
  text("System name", d.systemName);
  text("Location", d.location);
  text("Contact", d.contact);
  text("Firmware", d.firmware);
  if (d.lastStart) lines.push_back("Last started: " + TimeText(*d.lastStart));
  if (!d.usbManufacturer.empty() || !d.usbModel.empty() || !d.usbSerialNumber.empty())
    lines.push_back("USB device ID: maker " + PrintableText(d.usbManufacturer) + ", model " +
                    PrintableText(d.usbModel) + ", serial number " +
                    PrintableText(d.usbSerialNumber));

  lines.push_back("Supplies: " + std::to_string(d.supplies.size()));
  for (const SupplyDetails& s : d.supplies) {
    std::string line = "  " + DetailsSupplyText(s);
    // The raw numbers follow the phrase, so a percentage can be checked against them: "30 %" and
    // then "level 300 of 1000".
    if (s.level || s.capacity) line += ", level " + Numbers(s.level, s.capacity);
    lines.push_back(line);
  }
  LeftOut(lines, d.suppliesLeftOut, "supplies");
  lines.push_back("Input trays: " + std::to_string(d.inputs.size()));
  for (const TrayDetails& t : d.inputs) lines.push_back("  " + DetailsTrayText(t));
  LeftOut(lines, d.inputsLeftOut, "trays");
  lines.push_back("Output bins: " + std::to_string(d.outputs.size()));
  for (const TrayDetails& t : d.outputs) lines.push_back("  " + DetailsTrayText(t));
  LeftOut(lines, d.outputsLeftOut, "bins");
  lines.push_back("Alerts: " + std::to_string(d.alerts.size()));
  for (const AlertDetails& a : d.alerts) lines.push_back("  " + DetailsAlertText(a));
  LeftOut(lines, d.alertsLeftOut, "alerts");
  // Lines that were all left out still bring the heading, so that the note about them does not
  // seem to belong to the alerts.
  if (!d.panelLines.empty() || d.panelLinesLeftOut != 0) {
    lines.push_back("Front panel:");
    for (const std::string& line : d.panelLines) lines.push_back("  | " + PrintableText(line));
    LeftOut(lines, d.panelLinesLeftOut, "lines");
  }
  if (d.pageCount) lines.push_back("Pages printed: " + std::to_string(*d.pageCount));
  // This line is written in every case and comes last. It tells how old the data is and whether
  // some of it is missing.
  std::string read = "Read: ";
  read += d.readTime ? TimeText(*d.readTime) : std::string("time not given");
  if (const char* version = SnmpVersionKey(d.snmpVersion)) read += std::string(", SNMP ") + version;
  if (d.partial) read += ", partial: some of what was asked went unanswered";
  lines.push_back(read);
  return lines;
}

// Every key is written whatever the printer gave, with null or an empty array where there is
// nothing, so a reader can rely on one fixed shape. Keys and values must follow each other in
// pairs, and each Begin needs its End.
void WriteDetailsJson(JsonWriter& j, const PrinterDetails& d) {
  j.BeginObject();
  j.Key("model").StringOrNull(TextOrNull(d.model));
  j.Key("serialNumber").StringOrNull(TextOrNull(d.serialNumber));
  j.Key("systemName").StringOrNull(TextOrNull(d.systemName));
  j.Key("location").StringOrNull(TextOrNull(d.location));
  j.Key("contact").StringOrNull(TextOrNull(d.contact));
  j.Key("firmware").StringOrNull(TextOrNull(d.firmware));
  j.Key("lastStart")
      .StringOrNull(d.lastStart ? std::optional(TimeText(*d.lastStart)) : std::nullopt);
  j.Key("usb");
  // With no USB field at all, one null replaces the object. As soon as one field is there the
  // object appears, with null for the others.
  if (d.usbManufacturer.empty() && d.usbModel.empty() && d.usbSerialNumber.empty()) {
    j.Null();
  } else {
    j.BeginObject();
    j.Key("manufacturer").StringOrNull(TextOrNull(d.usbManufacturer));
    j.Key("model").StringOrNull(TextOrNull(d.usbModel));
    j.Key("serialNumber").StringOrNull(TextOrNull(d.usbSerialNumber));
    j.EndObject();
  }
  j.Key("supplies").BeginArray();
  for (const SupplyDetails& s : d.supplies) {
    j.BeginObject();
    // Unlike the colour, an empty description stays an empty string and does not become null. Tray
    // names and alert descriptions are treated alike.
    j.Key("description").String(s.description);
    j.Key("type").Number(s.type);
    j.Key("typeText").StringOrNull(WordsOf(s.type, SupplyTypeWords));
    j.Key("class").Number(s.supplyClass);
    j.Key("classText").StringOrNull(WordsOf(s.supplyClass, SupplyClassWords));
    j.Key("unit").Number(s.unit);
    j.Key("colour").StringOrNull(TextOrNull(s.colour));
    j.Key("level").Number(s.level);
    j.Key("capacity").Number(s.capacity);
    j.Key("percent").Number(s.percent);
    j.Key("text").String(DetailsSupplyText(s));
    j.EndObject();
  }
  j.EndArray().Key("suppliesLeftOut").Number(d.suppliesLeftOut);
  // Both tray lists share this shape. The count of those left out is written after each call, as
  // its key differs.
  const auto trays = [&](const char* key, const std::vector<TrayDetails>& list) {
    j.Key(key).BeginArray();
    for (const TrayDetails& t : list) {
      j.BeginObject();
      j.Key("name").String(t.name);
      j.Key("level").Number(t.level);
      j.Key("capacity").Number(t.capacity);
      j.Key("status").Number(t.status);
      j.Key("mediaName").StringOrNull(TextOrNull(t.mediaName));
      j.Key("mediaFeedSize").Number(t.mediaFeedSize);
      j.Key("mediaCrossFeedSize").Number(t.mediaCrossFeedSize);
      j.Key("sizeUnit").Number(t.sizeUnit);
      j.Key("text").String(DetailsTrayText(t));
      j.EndObject();
    }
    j.EndArray();
  };
  trays("inputs", d.inputs);
  j.Key("inputsLeftOut").Number(d.inputsLeftOut);
  trays("outputs", d.outputs);
  j.Key("outputsLeftOut").Number(d.outputsLeftOut);
  j.Key("alerts").BeginArray();
  for (const AlertDetails& a : d.alerts) {
    j.BeginObject();
    j.Key("severity").Number(a.severity);
    j.Key("severityText").StringOrNull(WordsOf(a.severity, SeverityWords));
    j.Key("trainingLevel").Number(a.trainingLevel);
    j.Key("group").Number(a.group);
    j.Key("groupText").StringOrNull(WordsOf(a.group, AlertGroupWords));
    j.Key("groupIndex").Number(a.groupIndex);
    j.Key("code").Number(a.code);
    j.Key("codeText").StringOrNull(WordsOf(a.code, AlertCodeWords));
    j.Key("description").String(a.description);
    j.Key("time").Number(a.time);
    j.Key("text").String(DetailsAlertText(a));
    j.EndObject();
  }
  j.EndArray().Key("alertsLeftOut").Number(d.alertsLeftOut);
  j.Key("panelLines").BeginArray();
  for (const std::string& line : d.panelLines) j.String(line);
  j.EndArray().Key("panelLinesLeftOut").Number(d.panelLinesLeftOut);
  j.Key("pageCount").Number(d.pageCount);
  j.Key("readTime").StringOrNull(d.readTime ? std::optional(TimeText(*d.readTime)) : std::nullopt);
  const char* version = SnmpVersionKey(d.snmpVersion);
  // The null check comes first, because a std::string must not be built from a null pointer.
  j.Key("snmpVersion").StringOrNull(version ? std::optional<std::string>(version) : std::nullopt);
  j.Key("partial").Bool(d.partial);
  j.EndObject();
}

}  // namespace qv
