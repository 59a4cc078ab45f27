// VexlonString operations: construction, copy on write, and the character walks
// of each encoding.
#include "core/vexlon_string.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace core {

namespace {

using Enc = TextEncoding;

bool is_double_byte(Enc enc) { return enc == Enc::ShiftJis || enc == Enc::Gbk || enc == Enc::Cp949; }

// Where a walk of n characters ends.
enum class WalkEnd { Reached, Nul, Truncated, End };

struct WalkResult {
  WalkEnd end;
  std::size_t pos;
};

// Length of the character at p by the walking rules (UTF-8 sequences are whole),
// or 0 for a truncated pair.
std::size_t step_len(const uint8_t* s, std::size_t len, std::size_t p, Enc enc) {
  uint8_t b = s[p];
  if (enc == Enc::Utf8) {
    if (b < 0x80) return 1;
    std::size_t n = 1;
    while (n < 4 && p + n < len && (s[p + n] & 0xC0) == 0x80) ++n;
    return n;
  }
  if (!encoding::is_lead_byte(b, enc)) return 1;
  if (p + 1 >= len || s[p + 1] == 0) return 0;
  return 2;
}

// Walks n characters from 0; stops early at a NUL at a character start, a
// truncated pair, or the end.
WalkResult walk(const uint8_t* s, std::size_t len, std::size_t n, Enc enc) {
  std::size_t p = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p >= len) return {WalkEnd::End, p};
    if (s[p] == 0) return {WalkEnd::Nul, p};
    std::size_t k = step_len(s, len, p, enc);
    if (k == 0) return {WalkEnd::Truncated, p};
    p += k;
  }
  if (p >= len) return {WalkEnd::End, p};
  return {WalkEnd::Reached, p};
}

}  // namespace

VexlonString::Rep* VexlonString::shared_empty_rep() {
  // Created once and never freed: every empty result refers to it.
  static Rep* rep = [] {
    auto* r = new Rep;
    r->refs.store(1);
    return r;
  }();
  return rep;
}

VexlonString::VexlonString() : m_rep(shared_empty_rep()) { m_rep->refs.fetch_add(1, std::memory_order_relaxed); }

VexlonString::VexlonString(const VexlonString& other) noexcept : m_rep(other.m_rep) {
  m_rep->refs.fetch_add(1, std::memory_order_relaxed);
}

VexlonString::VexlonString(VexlonString&& other) noexcept : m_rep(other.m_rep) {
  other.m_rep = shared_empty_rep();
  other.m_rep->refs.fetch_add(1, std::memory_order_relaxed);
}

VexlonString& VexlonString::operator=(const VexlonString& other) noexcept {
  if (m_rep != other.m_rep) {
    other.m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    m_rep = other.m_rep;
  }
  return *this;
}

VexlonString& VexlonString::operator=(VexlonString&& other) noexcept {
  if (this != &other) {
    std::swap(m_rep, other.m_rep);
  }
  return *this;
}

VexlonString::~VexlonString() { release(); }

void VexlonString::release() {
  if (m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (m_rep == shared_empty_rep()) {
      m_rep->refs.store(1);  // the shared empty string lives for the process
      return;
    }
    delete m_rep;
  }
}

bool VexlonString::is_shared_empty() const { return m_rep == shared_empty_rep(); }

std::vector<uint8_t>& VexlonString::make_mut() {
  if (m_rep == shared_empty_rep() || m_rep->refs.load(std::memory_order_acquire) != 1) {
    auto* rep = new Rep;
    rep->bytes.reserve(m_rep->bytes.size());
    rep->bytes.assign(m_rep->bytes.begin(), m_rep->bytes.end());
    release();
    m_rep = rep;
  }
  return m_rep->bytes;
}

VexlonString VexlonString::from_str_in(std::string_view utf8, TextEncoding enc) {
  if (utf8.empty()) return VexlonString();
  return from_bytes(encoding::encode(utf8, enc));
}

VexlonString VexlonString::from_bytes(std::vector<uint8_t> bytes) {
  auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  bytes.erase(nul, bytes.end());
  if (bytes.empty()) return VexlonString();
  auto* rep = new Rep;
  rep->bytes = std::move(bytes);
  return VexlonString(rep);
}

VexlonString VexlonString::from_slice(std::span<const uint8_t> bytes) {
  const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  std::size_t n = nul ? static_cast<const uint8_t*>(nul) - bytes.data() : bytes.size();
  if (n == 0) return VexlonString();
  auto* rep = new Rep;
  rep->bytes.assign(bytes.data(), bytes.data() + n);
  return VexlonString(rep);
}

VexlonString VexlonString::from_int(int32_t value) {
  std::string text = std::to_string(value);
  return from_raw(text);
}

VexlonString VexlonString::concat(const VexlonString& a, const VexlonString& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  auto* rep = new Rep;
  rep->bytes.reserve(a.size() + b.size());
  rep->bytes.assign(a.m_rep->bytes.begin(), a.m_rep->bytes.end());
  rep->bytes.insert(rep->bytes.end(), b.m_rep->bytes.begin(), b.m_rep->bytes.end());
  return VexlonString(rep);
}

void VexlonString::clear() { *this = VexlonString(); }

void VexlonString::push_str(const VexlonString& other) {
  if (other.is_empty()) return;
  if (other.m_rep == m_rep) {
    std::vector<uint8_t> copy = other.m_rep->bytes;
    auto& bytes = make_mut();
    bytes.insert(bytes.end(), copy.begin(), copy.end());
    return;
  }
  auto& bytes = make_mut();
  bytes.insert(bytes.end(), other.m_rep->bytes.begin(), other.m_rep->bytes.end());
}

void VexlonString::push_bytes(std::span<const uint8_t> more) {
  if (more.empty()) return;
  std::vector<uint8_t> copy(more.begin(), more.end());  // the bytes may alias this string
  auto& bytes = make_mut();
  bytes.insert(bytes.end(), copy.begin(), copy.end());
}

void VexlonString::push_char_in(uint32_t code, TextEncoding enc) {
  auto& bytes = make_mut();
  uint8_t lo = static_cast<uint8_t>(code);
  bytes.push_back(lo);
  if (encoding::is_lead_byte(lo, enc)) bytes.push_back(static_cast<uint8_t>(code >> 8));
}

CoreResult<uint32_t> VexlonString::char_at_in(int32_t index, TextEncoding enc) const {
  const auto& b = m_rep->bytes;
  std::size_t len = b.size();
  if (index < 0 || static_cast<std::size_t>(index) > len)
    return std::unexpected(CoreError::string_index_out_of_bounds(index, len));
  WalkResult w = walk(b.data(), len, static_cast<std::size_t>(index), enc);
  if (w.end != WalkEnd::Reached) return 0u;
  std::size_t p = w.pos;
  if (b[p] == 0) return 0u;
  uint32_t code = b[p];
  if (is_double_byte(enc) && encoding::is_lead_byte(b[p], enc) && p + 1 < len) code |= uint32_t{b[p + 1]} << 8;
  return code;
}

CoreResult<void> VexlonString::set_char_at_in(int32_t index, uint32_t code, TextEncoding enc) {
  std::size_t len = size();
  if (index < 0 || static_cast<std::size_t>(index) >= len)
    return std::unexpected(CoreError::string_index_out_of_bounds(index, len));
  WalkResult w = walk(m_rep->bytes.data(), len, static_cast<std::size_t>(index), enc);
  if (w.end != WalkEnd::Reached || m_rep->bytes[w.pos] == 0) return {};
  std::size_t p = w.pos;
  auto& b = make_mut();
  if (code == 0) {
    b.resize(p);
    return {};
  }
  uint8_t lo = static_cast<uint8_t>(code);
  uint8_t hi = static_cast<uint8_t>(code >> 8);
  bool new_two = is_double_byte(enc) && encoding::is_lead_byte(lo, enc);
  bool old_two = is_double_byte(enc) && encoding::is_lead_byte(b[p], enc) && p + 1 < len;
  b[p] = lo;
  if (old_two && new_two)
    b[p + 1] = hi;
  else if (old_two)
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(p + 1));
  else if (new_two)
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(p + 1), hi);
  return {};
}

void VexlonString::erase_at_in(int32_t index, TextEncoding enc) {
  std::size_t idx = index < 0 ? 0 : static_cast<std::size_t>(index);
  std::size_t len = size();
  if (len <= idx) return;
  WalkResult w = walk(m_rep->bytes.data(), len, idx, enc);
  if (w.end != WalkEnd::Reached || m_rep->bytes[w.pos] == 0) return;
  std::size_t p = w.pos;
  std::size_t n = (is_double_byte(enc) && encoding::is_lead_byte(m_rep->bytes[p], enc) && p + 1 < len) ? 2 : 1;
  auto& b = make_mut();
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + n));
}

void VexlonString::pop_back_in(TextEncoding enc) {
  const auto& b = m_rep->bytes;
  std::size_t len = b.size();
  if (len == 0) return;
  std::size_t q = len - 1;
  if (is_double_byte(enc)) {
    std::size_t p = 0;
    q = 0;
    while (p < len) {
      q = p;
      p += encoding::is_lead_byte(b[p], enc) ? 2 : 1;
    }
  }
  if (q == 0) {
    clear();
    return;
  }
  make_mut().resize(q);
}

VexlonString VexlonString::substring_in(int32_t start, int32_t length, TextEncoding enc) const {
  if (length <= 0) return VexlonString();
  std::size_t st = start < 0 ? 0 : static_cast<std::size_t>(start);
  const auto& b = m_rep->bytes;
  std::size_t len = b.size();
  if (len == 0) return VexlonString();
  WalkResult w = walk(b.data(), len, st, enc);
  if (w.end != WalkEnd::Reached || b[w.pos] == 0) return VexlonString();
  std::size_t p = w.pos;
  std::size_t e = p;
  for (int32_t i = 0; i < length && e < len && b[e] != 0; ++i) {
    std::size_t k = step_len(b.data(), len, e, enc);
    e += k == 0 ? 1 : k;  // a truncated pair counts as one byte here
  }
  return from_slice({b.data() + p, std::min(e, len) - p});
}

int32_t VexlonString::find_in(const VexlonString& needle, TextEncoding enc) const {
  const auto& h = m_rep->bytes;
  const auto& n = needle.m_rep->bytes;
  if (n.empty()) return h.empty() ? -1 : 0;
  if (h.empty()) return -1;
  std::size_t i = 0;
  int32_t count = 0;
  while (i < h.size()) {
    if (h.size() - i >= n.size() && std::memcmp(h.data() + i, n.data(), n.size()) == 0) return count;
    i += (is_double_byte(enc) && encoding::is_lead_byte(h[i], enc)) ? 2 : 1;
    ++count;
  }
  return -1;
}

int32_t VexlonString::to_int_in(TextEncoding enc) const {
  const auto& b = m_rep->bytes;
  if (b.empty()) return 0;
  // Fold full-width digits, minus, full stop and space to ASCII.
  std::vector<uint8_t> folded;
  folded.reserve(b.size());
  for (std::size_t i = 0; i < b.size();) {
    uint8_t c = b[i];
    if (is_double_byte(enc) && encoding::is_lead_byte(c, enc) && i + 1 < b.size()) {
      uint8_t d = b[i + 1];
      int out = -1;
      if (enc == Enc::ShiftJis) {
        if (c == 0x82 && d >= 0x4F && d <= 0x58) out = '0' + (d - 0x4F);
        else if (c == 0x81 && d == 0x7C) out = '-';
        else if (c == 0x81 && d == 0x44) out = '.';
        else if (c == 0x81 && d == 0x40) out = ' ';
      } else {
        if (c == 0xA3 && d >= 0xB0 && d <= 0xB9) out = '0' + (d - 0xB0);
        else if (c == 0xA3 && d == 0xAD) out = '-';
        else if (c == 0xA3 && d == 0xAE) out = '.';
        else if (c == 0xA1 && d == 0xA1) out = ' ';
      }
      if (out >= 0) {
        folded.push_back(static_cast<uint8_t>(out));
      } else {
        folded.push_back(c);
        folded.push_back(d);
      }
      i += 2;
    } else {
      folded.push_back(c);
      ++i;
    }
  }
  std::size_t i = 0;
  auto is_space = [](uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (i < folded.size() && is_space(folded[i])) ++i;
  bool negative = false;
  if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) {
    negative = folded[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  while (i < folded.size() && folded[i] >= '0' && folded[i] <= '9') {
    value = value * 10u + static_cast<uint32_t>(folded[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::string VexlonString::to_utf8_in(TextEncoding enc) const { return encoding::decode(bytes(), enc); }

std::string VexlonString::debug_in(TextEncoding enc) const { return "VexlonString(" + core::quoted(to_utf8_in(enc)) + ")"; }

}  // namespace core
