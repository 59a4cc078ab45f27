// The inspection summary of the parts and its JSON text.
#include "parts/inspect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace parts {

// Builds a summary of the parts as a JSON tree, and turns such trees into text. The summary is
// gathered in one walk over the draw order, where numbers with no part in the map are passed over;
// counts, z range and sample all come from that walk. For the text, write_json starts write_value
// at level 0, which calls itself for nested values, sends fractions and big numbers through
// write_number, and sends strings and keys through write_json_string. All writers append to one
// string, and nothing is kept between calls.
JsonValue inspection_stats(const PartMap::Map& parts, const std::vector<int32_t>& draw_order) {
  // Counter slots in the summary's order; the two gauges and the two
  // detection kinds share one each.
  static constexpr const char* kCounters[] = {"uninitialized", "cg",   "text",   "animation", "numeral",
                                              "gauge",         "constructionProcess", "flash", "flat",
                                              "movie",         "detection", "layoutBox", "layer3d"};
  // Indexed by the kind's number: kinds 5 and 6 both count in slot 5, kinds 11 and 14 both in slot
  // 10. A new kind needs its own entry here, since an entry left out is 0 and would count as
  // "uninitialized".
  static constexpr int kSlotOfKind[kContentKindCount] = {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12, 10};
  std::array<int64_t, std::size(kCounters)> counts{};
  int64_t visible = 0;
  int32_t lo = 0, hi = 0;
  JsonValue sample = JsonValue::array();
  for (int32_t n : draw_order) {
    auto it = parts.find(n);
    if (it == parts.end()) continue;
    const Part& p = it->second;
    const uint32_t kind = static_cast<uint32_t>(p.state().kind);
    // The type is counted before the show check, so hidden parts appear in countsByType but not in
    // visibleCount, zRange or the sample.
    ++counts[static_cast<std::size_t>(kind < kContentKindCount ? kSlotOfKind[kind] : 0)];
    if (!p.own.show) continue;
    const int32_t z = p.composed.z;
    // The first shown part sets both ends. Starting from 0 instead would stretch the range: z
    // values 5 and 9 give [5, 9], not [0, 9].
    lo = visible == 0 ? z : std::min(lo, z);
    hi = visible == 0 ? z : std::max(hi, z);
    ++visible;
    if (sample.size() < kVisibleSampleSize) {
      JsonValue s = JsonValue::object();
      s["no"] = n;
      s["type"] = content_kind_name(p.state().kind);
      s["z"] = z;
      s["x"] = p.composed.x;
      s["y"] = p.composed.y;
      sample.push_back(std::move(s));
    }
  }
  JsonValue out = JsonValue::object();
  // This is the size of the map, while the counts by type come from the draw order, so the two
  // need not add up to the same number.
  out["partCount"] = parts.size();
  out["visibleCount"] = visible;
  out["zRange"] = visible == 0 ? JsonValue(nullptr) : JsonValue::array({lo, hi});
  JsonValue by_type = JsonValue::object();
  for (std::size_t i = 0; i < std::size(kCounters); ++i) by_type[kCounters[i]] = counts[i];
  out["countsByType"] = std::move(by_type);
  out["visibleSample"] = std::move(sample);
  return out;
}

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    // As a signed char, a byte of 0x80 or more would be negative and pass for a control character
    // below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

void write_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[400];  // the longest fixed form of a double is under 330 characters
  std::to_chars_result r;
  // The bound is 2^63, because casting a larger value to int64_t is undefined. 3.0 is written as
  // 3, 0.5 takes the fixed form, and so does 1e20, as 1 and twenty zeros.
  if (v == std::trunc(v) && std::fabs(v) < 9223372036854775808.0)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
  else
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The value tree is the engine's own (never read from outside), so the
// writer follows its nesting directly.
void write_value(std::string& out, const JsonValue& v, bool pretty, int level) {
  switch (v.type()) {
    case JsonValue::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case JsonValue::value_t::number_integer: out += std::to_string(v.get<int64_t>()); return;
    case JsonValue::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); return;
    case JsonValue::value_t::number_float: write_number(out, v.get<double>()); return;
    case JsonValue::value_t::string: write_json_string(out, v.get_ref<const std::string&>()); return;
    case JsonValue::value_t::array:
    case JsonValue::value_t::object: {
      const bool object = v.is_object();
      // Returning here keeps an empty container on one line in pretty form too.
      if (v.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? '{' : '[';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (pretty) {
          out += '\n';
          indent(out, level + 1);
        }
        if (object) {
          write_json_string(out, it.key());
          out += pretty ? ": " : ":";
        }
        write_value(out, *it, pretty, level + 1);
      }
      if (pretty) {
        out += '\n';
        indent(out, level);
      }
      out += object ? '}' : ']';
      return;
    }
    default: out += "null"; return;
  }
}

}  // namespace

std::string write_json(const JsonValue& value, bool pretty) {
  std::string out;
  write_value(out, value, pretty, 0);
  return out;
}

}  // namespace parts
