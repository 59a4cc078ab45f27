// VexlonString operations: construction, copy on write, and the character walks
// of each encoding.
#include "core/vexlon_string.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace core {

namespace {

using Enc = TextEncoding;

// Where this holds, a character is one byte, or a lead byte and a second byte. Callers combine it
// with is_lead_byte before they treat two bytes as one character.
bool is_double_byte(Enc enc) { return enc == Enc::ShiftJis || enc == Enc::Gbk || enc == Enc::Cp949; }

// Where a walk of n characters ends.
enum class WalkEnd { Reached, Nul, Truncated, End };

// pos is the byte offset where the walk stopped, at most the text's length. Only Reached promises
// a byte at pos, and that byte may itself be NUL, so callers test it as well.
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
    // Groups a byte with up to three continuation bytes after it, without checking that the
    // sequence is valid.
    std::size_t n = 1;
    while (n < 4 && p + n < len && (s[p + n] & 0xC0) == 0x80) ++n;
    return n;
  }
  if (!encoding::is_lead_byte(b, enc)) return 1;
  // A lead byte with nothing or a NUL after it gives 0. Callers must handle that result
  // themselves, as adding it to a position would not advance.
  if (p + 1 >= len || s[p + 1] == 0) return 0;
  return 2;
}

// Walks n characters from 0; stops early at a NUL at a character start, a
// truncated pair, or the end.
WalkResult walk(const uint8_t* s, std::size_t len, std::size_t n, Enc enc) {
  std::size_t p = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The end is tested before the byte is read.
    if (p >= len) return {WalkEnd::End, p};
    if (s[p] == 0) return {WalkEnd::Nul, p};
    std::size_t k = step_len(s, len, p, enc);
    if (k == 0) return {WalkEnd::Truncated, p};
    p += k;
  }
  // In the ASCII text "AB", n = 1 gives Reached at 1, while n = 2 gives End at 2.
  if (p >= len) return {WalkEnd::End, p};
  return {WalkEnd::Reached, p};
}

}  // namespace

// The caller owns the one reference the record starts with. The bytes are uninitialised and size
// is 0, so the caller must fill them and then set size.
VexlonString::Rep* VexlonString::new_rep(std::size_t capacity) {
  Rep* r = ::new (::operator new(sizeof(Rep) + capacity)) Rep;
  r->capacity = capacity;
  return r;
}

VexlonString::Rep* VexlonString::rep_of(std::span<const uint8_t> bytes) {
  Rep* r = new_rep(bytes.size());
  std::memcpy(r->data(), bytes.data(), bytes.size());
  r->size = bytes.size();
  return r;
}

VexlonString& VexlonString::operator=(const VexlonString& other) noexcept {
  if (m_rep != other.m_rep) {
    // Relaxed order is enough to add a holder, because other already keeps the buffer alive.
    if (other.m_rep != &s_empty) other.m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    m_rep = other.m_rep;
  }
  return *this;
}

void VexlonString::release_counted() {
  // fetch_sub returns the count before the drop, so 1 means this was the last holder. The acquire
  // and release order makes the other holders' use of the buffer finish before it is freed.
  if (m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The record was built by placement new in raw storage, so it is destroyed by hand and the
    // storage is freed separately.
    m_rep->~Rep();
    ::operator delete(m_rep);
  }
}

bool VexlonString::is_shared_empty() const { return m_rep == shared_empty_rep(); }

// May replace the buffer, so pointers and spans taken earlier can dangle; offsets stay good
// because the bytes are copied unchanged. size is left as it was, and the caller sets it after an
// edit that changes the length.
uint8_t* VexlonString::own(std::size_t room) {
  // A count of 1, read with acquire, means no other string still reads these bytes.
  if (m_rep == shared_empty_rep() || m_rep->refs.load(std::memory_order_acquire) != 1 || m_rep->capacity < room) {
    // room may be less than the text, so the larger of the two is taken and the copy below fits.
    Rep* r = new_rep(std::max(room, m_rep->size));
    std::memcpy(r->data(), m_rep->data(), m_rep->size);
    r->size = m_rep->size;
    release();
    m_rep = r;
  }
  return m_rep->data();
}

// Writes in place when this string is the sole holder and the spare room suffices. Otherwise a
// text of 10 bytes that gains 1 moves to a buffer of 20, and one that gains 30 to a buffer of 40.
// NUL bytes are not cut here, unlike in from_slice, which is why the walks look for them.
void VexlonString::append(std::span<const uint8_t> more) {
  const std::size_t n = more.size();
  if (n == 0) return;
  const std::size_t old = m_rep->size;
  if (m_rep != shared_empty_rep() && m_rep->refs.load(std::memory_order_acquire) == 1 && m_rep->capacity - old >= n) {
    // The new bytes may be this string's own; they lie before `old`.
    std::memcpy(m_rep->data() + old, more.data(), n);
    m_rep->size = old + n;
    return;
  }
  // The old bytes stay where they are until the copy is made, so `more` may
  // point into them. Room doubles, so that appends one by one stay linear.
  Rep* r = new_rep(std::max(old + n, 2 * old));
  std::memcpy(r->data(), m_rep->data(), old);
  std::memcpy(r->data() + old, more.data(), n);
  r->size = old + n;
  release();
  m_rep = r;
}

void VexlonString::truncate(std::size_t n) {
  if (n >= m_rep->size) return;
  // Going through clear drops this string's hold on the buffer instead of keeping an empty one.
  if (n == 0) {
    clear();
    return;
  }
  // A text of more than n bytes is never the shared empty string.
  if (m_rep->refs.load(std::memory_order_acquire) != 1) {
    Rep* r = rep_of({m_rep->data(), n});
    release();
    m_rep = r;
    return;
  }
  m_rep->size = n;
  fit_room();
}

void VexlonString::fit_room() {
  const std::size_t n = m_rep->size;
  const std::size_t room = m_rep->capacity;
  // With room for 1024, a text of 200 bytes is refitted (824 spare, 800 < 1024), but one of 256
  // stays, as 256 * 4 reaches 1024. With room for 300, even 50 bytes stay, as only 250 are spare.
  if (room - n < kMinSpareToFit || n * kFitRatio >= room) return;
  Rep* r = rep_of({m_rep->data(), n});
  release();
  m_rep = r;
}

VexlonString VexlonString::from_str_in(std::string_view utf8, TextEncoding enc) {
  if (utf8.empty()) return VexlonString();
  return from_bytes(encoding::encode(utf8, enc));
}

VexlonString VexlonString::from_bytes(std::vector<uint8_t> bytes) { return from_slice(bytes); }

// Copies the bytes before the first NUL: 41 42 00 43 gives a text of two bytes. If none remain,
// the result is the shared empty string.
VexlonString VexlonString::from_slice(std::span<const uint8_t> bytes) {
  const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  std::size_t n = nul ? static_cast<const uint8_t*>(nul) - bytes.data() : bytes.size();
  if (n == 0) return VexlonString();
  return VexlonString(rep_of(bytes.first(n)));
}

VexlonString VexlonString::from_int(int32_t value) {
  std::string text = std::to_string(value);
  return from_raw(text);
}

// When one side is empty the other's buffer is shared, not copied. Otherwise the new buffer fits
// the sum exactly, so a later append to it has to allocate.
VexlonString VexlonString::concat(const VexlonString& a, const VexlonString& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  Rep* r = new_rep(a.size() + b.size());
  std::memcpy(r->data(), a.m_rep->data(), a.size());
  std::memcpy(r->data() + a.size(), b.m_rep->data(), b.size());
  r->size = a.size() + b.size();
  return VexlonString(r);
}

// Move assignment swaps the buffers, so the temporary takes the old one and releases it at the end
// of the statement.
void VexlonString::clear() { *this = VexlonString(); }

void VexlonString::push_str(const VexlonString& other) {
  if (other.is_empty()) return;
  if (other.m_rep == m_rep) {
    // A second holder keeps the bytes alive while this string takes a copy.
    const VexlonString keep = other;
    append(keep.bytes());
    return;
  }
  append(other.bytes());
}

void VexlonString::push_bytes(std::span<const uint8_t> more) { append(more); }

// The low byte of code comes first in the text: in Shift_JIS 0xA082 appends 82 A0, the same
// packing char_at_in returns. If the low byte is no lead byte, the higher bits are dropped.
void VexlonString::push_char_in(uint32_t code, TextEncoding enc) {
  const uint8_t lo = static_cast<uint8_t>(code);
  const std::array<uint8_t, 2> pair{lo, static_cast<uint8_t>(code >> 8)};
  append(std::span(pair).first(encoding::is_lead_byte(lo, enc) ? 2 : 1));
}

CoreResult<uint32_t> VexlonString::char_at_in(int32_t index, TextEncoding enc) const {
  const auto b = bytes();
  std::size_t len = b.size();
  // The bound is the length in bytes, not characters, and index == len is allowed. In a text of
  // two double-byte characters, 2 to 4 read as 0 and 5 is an error.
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
  // Unlike in char_at_in, index == len is an error here.
  if (index < 0 || static_cast<std::size_t>(index) >= len)
    return std::unexpected(CoreError::string_index_out_of_bounds(index, len));
  WalkResult w = walk(m_rep->data(), len, static_cast<std::size_t>(index), enc);
  // An index within the byte length but past the last character changes nothing and still
  // succeeds.
  if (w.end != WalkEnd::Reached || m_rep->data()[w.pos] == 0) return {};
  std::size_t p = w.pos;
  // Writing 0 ends the text at this character.
  if (code == 0) {
    truncate(p);
    return {};
  }
  uint8_t lo = static_cast<uint8_t>(code);
  uint8_t hi = static_cast<uint8_t>(code >> 8);
  bool new_two = is_double_byte(enc) && encoding::is_lead_byte(lo, enc);
  // Both widths must be known before own is called, because they decide how much room it is asked
  // for.
  bool old_two = is_double_byte(enc) && encoding::is_lead_byte(m_rep->data()[p], enc) && p + 1 < len;
  uint8_t* b = own(new_two && !old_two ? len + 1 : len);
  b[p] = lo;
  if (old_two && new_two) {
    b[p + 1] = hi;
  } else if (old_two) {
    // Closes the gap of the dropped second byte: with len = 5 and p = 1, the two bytes from offset
    // 3 move to 2. old_two implies p + 1 < len, so the count cannot wrap below zero.
    std::memmove(b + p + 1, b + p + 2, len - p - 2);
    m_rep->size = len - 1;
    fit_room();
  } else if (new_two) {
    // The tail moves up before hi is written, or its first byte would be lost.
    std::memmove(b + p + 2, b + p + 1, len - p - 1);
    b[p + 1] = hi;
    m_rep->size = len + 1;
  }
  return {};
}

// A negative index erases the first character, and an index past the text does nothing. Erasing
// the only character leaves a buffer of size 0, so is_empty is then true but is_shared_empty is
// not.
void VexlonString::erase_at_in(int32_t index, TextEncoding enc) {
  std::size_t idx = index < 0 ? 0 : static_cast<std::size_t>(index);
  std::size_t len = size();
  if (len <= idx) return;
  WalkResult w = walk(m_rep->data(), len, idx, enc);
  if (w.end != WalkEnd::Reached || m_rep->data()[w.pos] == 0) return;
  std::size_t p = w.pos;
  std::size_t n = (is_double_byte(enc) && encoding::is_lead_byte(m_rep->data()[p], enc) && p + 1 < len) ? 2 : 1;
  // Takes a sole copy first, so that other holders of the buffer keep their text.
  uint8_t* b = own(len);
  std::memmove(b + p, b + p + n, len - p - n);
  m_rep->size = len - n;
  fit_room();
}

void VexlonString::pop_back_in(TextEncoding enc) {
  const auto b = bytes();
  std::size_t len = b.size();
  if (len == 0) return;
  std::size_t q = len - 1;
  if (is_double_byte(enc)) {
    // The second byte of a pair can have the value of a lead byte, so the last character is found
    // by walking from the front. A lone lead byte at the end takes p past len, but q still marks
    // its start.
    std::size_t p = 0;
    q = 0;
    while (p < len) {
      q = p;
      p += encoding::is_lead_byte(b[p], enc) ? 2 : 1;
    }
  }
  truncate(q);
}

// A negative start counts as 0 without shortening length. A start at or past the end gives the
// empty string, and a length that is too large stops at the end or at a NUL.
VexlonString VexlonString::substring_in(int32_t start, int32_t length, TextEncoding enc) const {
  if (length <= 0) return VexlonString();
  std::size_t st = start < 0 ? 0 : static_cast<std::size_t>(start);
  const auto b = bytes();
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
  const auto h = bytes();
  const auto n = needle.bytes();
  // An empty needle is found at 0, except in an empty text.
  if (n.empty()) return h.empty() ? -1 : 0;
  if (h.empty()) return -1;
  std::size_t i = 0;
  int32_t count = 0;
  while (i < h.size()) {
    // Compared only at character starts: in the Shift_JIS pair 83 5C, a needle of 5C is not found.
    if (h.size() - i >= n.size() && std::memcmp(h.data() + i, n.data(), n.size()) == 0) return count;
    i += (is_double_byte(enc) && encoding::is_lead_byte(h[i], enc)) ? 2 : 1;
    ++count;
  }
  return -1;
}

// Works on a folded copy in three steps: leading spaces, one optional sign, then digits up to the
// first other byte. "12.5" gives 12, and a text without leading digits gives 0.
int32_t VexlonString::to_int_in(TextEncoding enc) const {
  const auto b = bytes();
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
        // 82 51 becomes '0' + (0x51 - 0x4F), which is '2'.
        if (c == 0x82 && d >= 0x4F && d <= 0x58) out = '0' + (d - 0x4F);
        else if (c == 0x81 && d == 0x7C) out = '-';
        else if (c == 0x81 && d == 0x44) out = '.';
        else if (c == 0x81 && d == 0x40) out = ' ';
      } else {
        // A3 B5 becomes '0' + (0xB5 - 0xB0), which is '5'.
        if (c == 0xA3 && d >= 0xB0 && d <= 0xB9) out = '0' + (d - 0xB0);
        else if (c == 0xA3 && d == 0xAD) out = '-';
        else if (c == 0xA3 && d == 0xAE) out = '.';
        else if (c == 0xA1 && d == 0xA1) out = ' ';
      }
      if (out >= 0) {
        folded.push_back(static_cast<uint8_t>(out));
      } else {
        // Both bytes are kept, and the lead byte then ends the number.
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
  // Unsigned arithmetic wraps modulo 2^32, where signed overflow would be undefined: 4294967295
  // comes out as -1.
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
