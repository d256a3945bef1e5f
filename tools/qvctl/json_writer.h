#pragma once
// qvctl's JSON: one small writer of nested objects and arrays, and the one
// rule for strings that both of qvctl's views follow (IsShownEscaped). Text
// from outside is never trusted as UTF-8: a byte that is not part of a
// well-formed sequence is written as the text view shows it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qv {

// A JSON string literal, quotes included. Every character that
// IsShownEscaped names (the console view's rule) is written as a JSON
// escape, so a reader gets it exactly. What is no character, and which no
// JSON escape carries to every reader, is written as the text the console
// view shows for it: a byte that is not UTF-8 as \xNN, a lone surrogate
// of UTF-16 input as \uNNNN.
std::string JsonString(std::string_view utf8);
std::string JsonString(std::u16string_view text);

// Writes one JSON value, items separated by ", " and names by ": ". The
// caller nests Begin and End calls rightly and gives each member of an
// object its Key first; the writer's own texts are then valid JSON.
class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  // A member's name: one of ours, or text from outside (escaped alike).
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view utf8);
  JsonWriter& String(std::u16string_view text);
  JsonWriter& String(const char* text) { return String(std::string_view(text)); }
  JsonWriter& String(const std::string& text) { return String(std::string_view(text)); }
  JsonWriter& String(const std::u16string& text) { return String(std::u16string_view(text)); }
  // Text, or null when absent.
  JsonWriter& StringOrNull(const std::optional<std::string>& text) {
    return text ? String(*text) : Null();
  }
  template <typename T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)JsonWriter& Number(T value) {
    return Value(std::to_string(value));
  }
  template <typename T>
  JsonWriter& Number(const std::optional<T>& value) {
    return value ? Number(*value) : Null();
  }
  // A real number with at most `decimals` digits after the point, trailing
  // zeros dropped; null for one that is not finite, which JSON cannot carry.
  JsonWriter& Decimal(double value, int decimals);
  JsonWriter& Bool(bool value) { return Value(value ? "true" : "false"); }
  JsonWriter& Null() { return Value("null"); }
  // The next item, or the closing bracket, starts a line of its own,
  // indented by so many spaces.
  JsonWriter& Break(size_t indent);

  const std::string& Text() const { return m_out; }

 private:
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  JsonWriter& Value(std::string_view text);
  void Separate();

  std::string m_out;
  std::vector<bool> m_empty;  // per open container: nothing in it yet
  bool m_afterKey = false;
  std::optional<size_t> m_break;
};

}  // namespace qv
