// VexlonString: the engine's text value, bytes in the game's encoding, shared by
// an atomic reference count and copied on write.
//
// Game text stays in the game encoding inside the engine and is decoded to UTF-8
// only at the edges (display, logs, host paths, JSON). Every operation that
// needs to know where a character starts takes the game's encoding.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"

namespace core {

class VexlonString {
 public:
  // The shared empty string. Empty strings are not counted (see s_empty), so
  // making, moving and dropping one is a pointer store and a compare.
  VexlonString() noexcept : m_rep(&s_empty) {}
  VexlonString(const VexlonString& other) noexcept : m_rep(other.m_rep) {
    if (m_rep != &s_empty) m_rep->refs.fetch_add(1, std::memory_order_relaxed);
  }
  VexlonString(VexlonString&& other) noexcept : m_rep(other.m_rep) { other.m_rep = &s_empty; }
  VexlonString& operator=(const VexlonString& other) noexcept;
  VexlonString& operator=(VexlonString&& other) noexcept {
    std::swap(m_rep, other.m_rep);
    return *this;
  }
  ~VexlonString() {
    if (m_rep != &s_empty) release_counted();
  }

  static VexlonString empty() { return VexlonString(); }
  static VexlonString from_str_in(std::string_view utf8, TextEncoding enc);
  static VexlonString from_bytes(std::vector<uint8_t> bytes);
  static VexlonString from_slice(std::span<const uint8_t> bytes);
  // ASCII or game-encoded bytes given as a string_view, cut at the first NUL.
  static VexlonString from_raw(std::string_view bytes) {
    return from_slice({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  static VexlonString from_int(int32_t value);
  static VexlonString concat(const VexlonString& a, const VexlonString& b);

  std::span<const uint8_t> bytes() const { return {m_rep->data(), m_rep->size}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(m_rep->data()), m_rep->size}; }
  std::size_t size() const { return m_rep->size; }
  // The bytes the buffer has room for: what this string's text holds in
  // memory, whatever its length.
  std::size_t capacity() const { return m_rep->capacity; }
  bool is_empty() const { return m_rep->size == 0; }
  // True when this is a reference to the one shared empty string.
  bool is_shared_empty() const;
  // True when both refer to one buffer.
  bool same_buffer(const VexlonString& other) const { return m_rep == other.m_rep; }
  uint32_t ref_count() const { return m_rep->refs.load(std::memory_order_relaxed); }

  void clear();
  void push_str(const VexlonString& other);
  void push_bytes(std::span<const uint8_t> bytes);
  void push_char_in(uint32_t code, TextEncoding enc);
  CoreResult<uint32_t> char_at_in(int32_t index, TextEncoding enc) const;
  CoreResult<void> set_char_at_in(int32_t index, uint32_t code, TextEncoding enc);
  void erase_at_in(int32_t index, TextEncoding enc);
  void pop_back_in(TextEncoding enc);
  VexlonString substring_in(int32_t start, int32_t length, TextEncoding enc) const;
  // Character index of the first match at a character start, or -1.
  int32_t find_in(const VexlonString& needle, TextEncoding enc) const;
  int32_t to_int_in(TextEncoding enc) const;

  std::string to_utf8_in(TextEncoding enc) const;
  // "VexlonString(" + the decoded text as a quoted literal + ")".
  std::string debug_in(TextEncoding enc) const;

  friend bool operator==(const VexlonString& a, const VexlonString& b) {
    return a.m_rep == b.m_rep || a.view() == b.view();
  }
  friend auto operator<=>(const VexlonString& a, const VexlonString& b) { return a.view() <=> b.view(); }

 private:
  // The count and the bytes share one allocation: the bytes follow the
  // record, with room for `capacity` of them, so that making a string costs
  // one allocation and dropping it one release.
  struct Rep {
    std::atomic<uint32_t> refs{1};
    std::size_t size = 0;
    std::size_t capacity = 0;
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  };
  // A text cut in place keeps its buffer unless the buffer has room for more
  // than kFitRatio times its bytes and at least kMinSpareToFit bytes to
  // spare; then it takes a buffer that fits. Room that growth doubled stays
  // for the next growth, and a text refitted to its bytes is refitted again
  // only once it is cut to a quarter of them, so cutting and growing in turn
  // copies no more than the growth itself does.
  static constexpr std::size_t kFitRatio = 4;
  static constexpr std::size_t kMinSpareToFit = 256;
  // The one empty string, shared by every empty value in the process and
  // never freed. Its count is never changed: it shows a value no real count
  // reaches, so that it never reads as having a sole holder.
  static Rep s_empty;

  explicit VexlonString(Rep* rep) : m_rep(rep) {}
  static Rep* new_rep(std::size_t capacity);
  static Rep* rep_of(std::span<const uint8_t> bytes);
  static Rep* shared_empty_rep() { return &s_empty; }
  void release() {
    if (m_rep != &s_empty) release_counted();
  }
  void release_counted();
  // Copy on write: the bytes in a buffer only this string holds, with room
  // for at least `room` of them, before an edit in place.
  uint8_t* own(std::size_t room);
  void append(std::span<const uint8_t> more);
  // The first n bytes (fewer than the length, more than none) in a buffer
  // only this string holds: a shared text gives a copy of just those bytes,
  // and an unshared one gives back the room it no longer needs.
  void truncate(std::size_t n);
  // After an edit in place made the text shorter: a buffer left far larger
  // than its bytes is exchanged for one that fits them.
  void fit_room();

  Rep* m_rep;
};

constinit inline VexlonString::Rep VexlonString::s_empty{UINT32_MAX, 0, 0};

}  // namespace core

template <>
struct std::hash<core::VexlonString> {
  std::size_t operator()(const core::VexlonString& s) const noexcept { return std::hash<std::string_view>{}(s.view()); }
};
