// Monster display data: lexical readers and the block parser.
#include "formats/data/monster_info.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace data::monster_info {

namespace {

// The white-space characters other than ASCII, as UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// Whether a well-formed decimal that lies outside the float range is below 1
// (so it underflows rather than overflows): such a number is at least 10^38 away from 1 in one
// direction, so its leading digit's place and the exponent's sign decide.
bool below_one(std::string_view body) {
  const std::size_t e = body.find_first_of("eE");
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = body.substr(e + 1);
    const bool minus = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (r.ec == std::errc::result_out_of_range) exponent = std::numeric_limits<int64_t>::max() / 4;
    if (minus) exponent = -exponent;
  }
  const std::string_view mantissa = body.substr(0, e);
  const std::size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  // The power of ten of the leading nonzero digit, before the exponent.
  const std::size_t zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
  const int64_t place = whole.empty() ? -static_cast<int64_t>(zeros) - 1 : static_cast<int64_t>(whole.size()) - 1;
  return place + exponent < 0;
}

class Cursor {
 public:
  Cursor(std::string_view text, core::TextEncoding enc) : m_rest(text), m_enc(enc) {}

  bool at_end() {
    skip_blank();
    return m_rest.empty();
  }

  void skip_blank() {
    for (;;) {
      if (!m_rest.empty() && std::strchr("\t\n\v\f\r ", m_rest[0]) && m_rest[0] != '\0') {
        m_rest.remove_prefix(1);
        continue;
      }
      if (m_rest.starts_with("//")) {
        const std::size_t lf = m_rest.find('\n');
        m_rest.remove_prefix(lf == std::string_view::npos ? m_rest.size() : lf + 1);
        continue;
      }
      bool wide = false;
      for (std::string_view s : kWideSpaces) {
        if (m_rest.starts_with(s)) {
          m_rest.remove_prefix(s.size());
          wide = true;
          break;
        }
      }
      if (!wide) return;
    }
  }

  // A token (key, keyword or punctuation) after blank.
  bool take(std::string_view token) {
    skip_blank();
    if (!m_rest.starts_with(token)) return false;
    m_rest.remove_prefix(token.size());
    return true;
  }

  std::optional<VexlonString> string() {
    if (!take("\"")) return std::nullopt;
    const std::size_t close = m_rest.find('"');
    if (close == std::string_view::npos) return std::nullopt;
    auto s = VexlonString::from_str_in(m_rest.substr(0, close), m_enc);
    m_rest.remove_prefix(close + 1);
    return s;
  }

  std::optional<uint32_t> uint() {
    skip_blank();
    return number<uint32_t>(m_rest.substr(0, digits(0)));
  }

  std::optional<int32_t> sint() {
    skip_blank();
    const bool negative = !m_rest.empty() && m_rest[0] == '-';
    const std::size_t from = !m_rest.empty() && (m_rest[0] == '+' || negative) ? 1 : 0;
    const std::size_t n = digits(from);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(m_rest.data() + from, m_rest.data() + n, v, 10);
    if (n == from || ec != std::errc()) return std::nullopt;
    v = negative ? -v : v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    m_rest.remove_prefix(n);
    return static_cast<int32_t>(v);
  }

  std::optional<float> real() {
    skip_blank();
    std::size_t n = 0;
    while (n < m_rest.size() && std::strchr("0123456789+-.eE", m_rest[n]) && m_rest[n] != '\0') ++n;
    std::string_view run = m_rest.substr(0, n);
    if (run.empty()) return std::nullopt;
    const bool negative = run[0] == '-';
    std::string_view body = run[0] == '+' || run[0] == '-' ? run.substr(1) : run;
    // from_chars would take a second sign or a bare exponent; the run's own
    // grammar allows neither.
    if (body.empty() || body[0] == '+' || body[0] == '-' || body[0] == 'e' || body[0] == 'E') return std::nullopt;
    // Rounded once, from the exact decimal to the nearest float: a value too
    // small for a float rounds to zero and one beyond the float range to
    // infinity, which from_chars reports as out of range without a value.
    float v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
      v = below_one(body) ? 0.0f : std::numeric_limits<float>::infinity();
    else if (ec != std::errc())
      return std::nullopt;
    m_rest.remove_prefix(n);
    return negative ? -v : v;
  }

 private:
  std::size_t digits(std::size_t from) const {
    std::size_t n = from;
    while (n < m_rest.size() && m_rest[n] >= '0' && m_rest[n] <= '9') ++n;
    return n;
  }

  template <typename T>
  std::optional<T> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    m_rest.remove_prefix(s.size());
    return v;
  }

  std::string_view m_rest;
  core::TextEncoding m_enc;

 public:
  // Where the cursor stands, to go back to after a construct that did not read whole.
  std::string_view mark() const { return m_rest; }
  void reset(std::string_view mark) { m_rest = mark; }
};

// `key` "[" number "]" "=" "{". A header that does not read whole leaves the
// cursor where it was, so the text after a broken motion header is never read
// as an item of the monster.
std::optional<uint32_t> block_header(Cursor& c, std::string_view key) {
  const std::string_view start = c.mark();
  std::optional<uint32_t> n;
  if (c.take(key) && c.take("[")) n = c.uint();
  if (n && c.take("]") && c.take("=") && c.take("{")) return n;
  c.reset(start);
  return std::nullopt;
}

// Grows `list` to hold index `n` within the budget of elements left.
template <typename T>
bool grow_to(std::vector<T>& list, uint32_t n, std::size_t& budget) {
  if (n < list.size()) return true;
  const std::size_t added = std::size_t(n) + 1 - list.size();
  if (added > budget) return false;
  budget -= added;
  list.resize(std::size_t(n) + 1);
  return true;
}

bool pair_of_ints(Cursor& c, int32_t& a, int32_t& b) {
  auto x = c.sint();
  if (!x || !c.take(",")) return false;
  auto y = c.sint();
  if (!y) return false;
  a = *x, b = *y;
  return true;
}

bool motion_item(Cursor& c, MonsterMotion& m) {
  if (c.take("名前")) return c.take("=") && (m.motion_name = c.string()).has_value();
  if (c.take("データ")) return c.take("=") && (m.motion_data_name = c.string()).has_value();
  if (c.take("エフェクト")) return c.take("=") && (m.motion_effect_name = c.string()).has_value();
  if (c.take("タイプ")) {
    if (!c.take("=") || !c.take("ループ")) return false;
    m.motion_type = 2;
    return true;
  }
  if (c.take("ループフレーム")) return c.take("=") && pair_of_ints(c, m.begin_loop_frame, m.end_loop_frame);
  if (c.take("フレーム")) return c.take("=") && pair_of_ints(c, m.begin_frame, m.end_frame);
  return false;
}

bool set_float(Cursor& c, float& out) {
  auto v = c.real();
  if (v) out = *v;
  return v.has_value();
}

bool set_switch(Cursor& c, bool& out) {
  auto v = c.uint();
  if (v) out = *v != 0;
  return v.has_value();
}

bool monster_item(Cursor& c, MonsterRecord& r) {
  if (c.take("名前")) return c.take("=") && (r.view_name = c.string()).has_value();
  if (c.take("データ")) return c.take("=") && (r.poly_name = c.string()).has_value();
  if (c.take("常備エフェクト")) return c.take("=") && (r.wear_effect_name = c.string()).has_value();
  if (c.take("スケール")) return c.take("=") && set_float(c, r.scale);
  if (c.take("影ボーン半径")) return c.take("=") && set_float(c, r.shadow_bone_radius);
  if (c.take("影生成")) return c.take("=") && set_switch(c, r.make_shadow);
  if (c.take("影描画")) return c.take("=") && set_switch(c, r.draw_shadow);
  if (c.take("位置")) {
    return c.take("=") && c.take("(") && set_float(c, r.pos_x) && c.take(",") && set_float(c, r.pos_y) &&
           c.take(",") && set_float(c, r.pos_z) && c.take(")");
  }
  return false;
}

}  // namespace

std::optional<std::vector<MonsterRecord>> parse_monster_info(std::string_view utf8, core::TextEncoding encoding) {
  Cursor c(utf8, encoding);
  std::vector<MonsterRecord> out;
  std::size_t budget = kMaxMonsterElements;
  while (!c.at_end()) {
    auto n = block_header(c, "モンスター");
    if (!n || !grow_to(out, *n, budget)) return std::nullopt;
    // A second block of one number starts its record over; its old motions
    // leave the budget spent, which only ever refuses more.
    MonsterRecord& r = out[*n];
    r = MonsterRecord{};
    while (!c.take("}")) {
      if (auto m = block_header(c, "モーション")) {
        if (!grow_to(r.motions, *m, budget)) return std::nullopt;
        MonsterMotion& motion = r.motions[*m];
        motion = MonsterMotion{};
        while (!c.take("}")) {
          if (!motion_item(c, motion)) return std::nullopt;
        }
      } else if (!monster_item(c, r)) {
        return std::nullopt;
      }
    }
  }
  return out;
}

}  // namespace data::monster_info
