// String.Find, Contains, FindLast, Split and Replace in Shift-JIS and GBK
// games, called by their registered names as a compiled game calls them,
// against plain character walks written here. The library skips runs of
// ASCII many bytes at a time, so the texts hold runs of every length from 0
// to 130 bytes (each side of every step of 8 and 32 bytes), with a
// double-byte character before the run and a double-byte character or a
// single byte above ASCII after it, and each piece of the text is looked
// for: a needle at every offset, inside a double-byte character as well.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/game_context.h"
#include "libs/core/string_lib.h"
#include "script/ain.h"
#include "testing/assembler.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace core_lib_test {
namespace string_walk_test {

using core::TextEncoding;
using testing_support::RecordingHost;

// A script function for each library call: for i from 0 to n - 1 (n at
// least 1), out[i] is the answer of the call on text[i] and a[i] (and b[i],
// or the flags f), each string argument copied from its array element
// (S_REF) as a game's code passes it. An answer is a word: a number, or the
// slot of a new string or array.
std::string batch_function(const char* name, int call, const char* arguments) {
  auto element = [](int global) {
    return fmt::format("PUSHGLOBALPAGE\nPUSH {}\nREF\nPUSHLOCALPAGE\nPUSH 2\nREF\n", global);
  };
  std::string pushed = element(0) + "S_REF\n" + element(1) + "S_REF\n";
  if (arguments == std::string_view("texts")) pushed += element(2) + "S_REF\n";
  if (arguments == std::string_view("flags")) pushed += "PUSHLOCALPAGE\nPUSH 1\nREF\n";
  return fmt::format(R"(.function {0} Int
.arg n Int
.arg f Int
.local i Int
{0}_loop:
{1}{2}CALLHLL 0 {3} -1
ASSIGN
POP
PUSHLOCALPAGE
PUSH 2
INC
PUSHLOCALPAGE
PUSH 2
REF
PUSHLOCALPAGE
PUSH 0
REF
LT
IFNZ {0}_loop
PUSH 0
RETURN
.end
)",
                     name, element(3), pushed, call);
}

std::string script() {
  return std::string(R"(.version 14
.global text ArrayString
.global a ArrayString
.global b ArrayString
.global out ArrayInt
.library String
.hll Find Int s:String n:String
.hll Contains Bool s:String n:String
.hll FindLast Int s:String n:String
.hll Split ArrayString s:String d:String f:Int
.hll Replace String s:String a:String b:String
)") + batch_function("find", 0, "") +
         batch_function("contains", 1, "") + batch_function("find_last", 2, "") + batch_function("split", 3, "flags") +
         batch_function("replace", 4, "texts") + ".function main Int\nPUSH 0\nRETURN\n.end\n.main main\n";
}

// --- The plain walks ---------------------------------------------------------

bool lead_byte(uint8_t b, TextEncoding e) {
  if (e == TextEncoding::ShiftJis) return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
  return b >= 0x81 && b <= 0xFE;  // GBK
}

// Character by character from the start: the index of the first character
// the needle's bytes start at, or -1.
int32_t plain_find(std::string_view h, std::string_view n, TextEncoding e) {
  if (n.empty()) return h.empty() ? -1 : 0;
  int32_t count = 0;
  for (std::size_t i = 0; i < h.size(); ++count) {
    if (h.substr(i).starts_with(n)) return count;
    i += lead_byte(static_cast<uint8_t>(h[i]), e) ? 2 : 1;
  }
  return -1;
}

// The characters of UTF-8 text, stepped over one sequence at a time.
int32_t utf8_characters(std::string_view s) {
  int32_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const auto b = static_cast<uint8_t>(s[i]);
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return count;
}

std::string decoded(std::string_view s, TextEncoding e) {
  return core::encoding::decode({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, e);
}

std::string encoded(std::string_view utf8, TextEncoding e) {
  const std::vector<uint8_t> bytes = core::encoding::encode(utf8, e);
  return {bytes.begin(), bytes.end()};
}

// The decoded characters before the last place the decoded needle is found.
int32_t plain_find_last(std::string_view h, std::string_view n, TextEncoding e) {
  const std::string text = decoded(h, e);
  const std::size_t at = text.rfind(decoded(n, e));
  return at == std::string::npos ? -1 : utf8_characters(std::string_view(text).substr(0, at));
}

// The length of the game character at p. Where its length cannot be told
// the rest of the text is one character: at a NUL, at a lead byte that ends
// the text or that a NUL follows, and at a character that a NUL follows.
std::size_t char_length(std::string_view s, std::size_t p, TextEncoding e) {
  const std::size_t rest = s.size() - p;
  if (s[p] == '\0') return rest;
  const std::size_t n = lead_byte(static_cast<uint8_t>(s[p]), e) ? 2 : 1;
  if (n > rest || (n == 2 && s[p + 1] == '\0')) return rest;
  return n < rest && s[p + n] == '\0' ? rest : n;
}

// A new game string holds its bytes up to the first NUL.
std::string cut_at_nul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

std::vector<std::string> plain_split(std::string_view s, std::string_view d, int32_t flags, TextEncoding e) {
  std::vector<std::string_view> delimiters;
  for (std::size_t p = 0; p < d.size();) {
    const std::size_t n = char_length(d, p, e);
    delimiters.push_back(d.substr(p, n));
    p += n;
  }
  const bool keep_delimiters = (flags & 1) != 0, keep_empty = (flags & 2) != 0;
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p = 0; p < s.size();) {
    const std::size_t n = char_length(s, p, e);
    const std::string_view ch = s.substr(p, n);
    if (std::find(delimiters.begin(), delimiters.end(), ch) != delimiters.end()) {
      if (keep_empty || p > start) out.push_back(cut_at_nul(s.substr(start, p - start)));
      if (keep_delimiters) out.push_back(cut_at_nul(ch));
      start = p + n;
    }
    p += n;
  }
  if (keep_empty || s.size() > start) out.push_back(cut_at_nul(s.substr(start)));
  return out;
}

std::string plain_replace(std::string_view h, std::string_view from, std::string_view to, TextEncoding e) {
  const std::string text = decoded(h, e), a = decoded(from, e), b = decoded(to, e);
  if (a.empty()) return encoded(text, e);
  std::string out;
  std::size_t p = 0;
  while (p < text.size()) {
    if (std::string_view(text).substr(p).starts_with(a)) {
      out += b;
      p += a.size();
    } else {
      out += text[p++];
    }
  }
  return encoded(out, e);
}

// --- The game -------------------------------------------------------------------

// A game of one encoding that runs the script functions over batches of
// texts; `general` sends every library call the general way instead of the
// run loop handing its words straight to the library.
class Game {
 public:
  Game(TextEncoding e, bool general = false) {
    auto bytes = testing_support::assemble(script());
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error());
    auto image = script::Ain::create(*bytes);
    EXPECT_TRUE(image.has_value());
    vm::VmOptions options;
    options.context = core::GameContext::make(e);
    vm::HllRegistry registry;
    registry.insert(libs::core_lib::register_string_library());
    auto made = vm::Vm::create(std::move(*image), std::move(options), std::move(registry));
    EXPECT_TRUE(made.has_value());
    m_vm = std::move(*made);
    EXPECT_TRUE(vm::init_globals(*m_vm, m_host).has_value());
    if (general) m_vm->libraries.plain_natives.clear();
  }

  // The answers of one call for each row: Find, Contains and FindLast of
  // (text, a); Split of (text, a) with the flags; Replace of (text, a, b).
  std::vector<int32_t> find(const std::vector<std::string>& text, const std::vector<std::string>& a) {
    return run("find", text, a);
  }
  std::vector<int32_t> contains(const std::vector<std::string>& text, const std::vector<std::string>& a) {
    return run("contains", text, a);
  }
  std::vector<int32_t> find_last(const std::vector<std::string>& text, const std::vector<std::string>& a) {
    return run("find_last", text, a);
  }
  std::vector<std::vector<std::string>> split(const std::vector<std::string>& text, const std::vector<std::string>& a,
                                              int32_t flags) {
    std::vector<std::vector<std::string>> out;
    for (const int32_t slot : run("split", text, a, {}, flags)) {
      std::vector<std::string>& parts = out.emplace_back();
      if (const vm::Page* p = m_vm->heap.live_page(slot))
        for (const int32_t w : p->values) parts.push_back(testing_support::string_at(*m_vm, w));
      vm::heap::unref(m_vm->heap, slot);
    }
    return out;
  }
  std::vector<std::string> replace(const std::vector<std::string>& text, const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    std::vector<std::string> out;
    for (const int32_t slot : run("replace", text, a, b)) {
      out.push_back(testing_support::string_at(*m_vm, slot));
      vm::heap::unref(m_vm->heap, slot);
    }
    return out;
  }

  // The slots the heap holds: a batch gives back all it made.
  std::size_t live() const { return testing_support::live_slots(*m_vm); }

 private:
  enum Global : int32_t { kText, kA, kB, kOut };

  void set_array(Global g, int32_t array_code, std::vector<int32_t> words) {
    auto page = std::make_unique<vm::Page>(vm::page::make_array(array_code, -1, 1, 0, -1));
    page->values = std::move(words);
    vm::heap::unref(m_vm->heap, *vm::heap::read_var(m_vm->heap, 0, g));
    EXPECT_TRUE(vm::heap::write_var(m_vm->heap, 0, g, vm::heap::alloc_page(m_vm->heap, std::move(page))));
  }
  void set_texts(Global g, const std::vector<std::string>& texts) {
    std::vector<int32_t> slots;
    for (const std::string& t : texts) {
      // Pushed bytes, as PushBack(0) does, keep a NUL inside the text.
      core::VexlonString s;
      s.push_bytes({reinterpret_cast<const uint8_t*>(t.data()), t.size()});
      slots.push_back(vm::heap::alloc_string(m_vm->heap, std::move(s)));
    }
    set_array(g, static_cast<int32_t>(script::AinDataType::ArrayString), std::move(slots));
  }

  // Runs the function over the rows and answers out's words.
  std::vector<int32_t> run(const char* function, const std::vector<std::string>& text,
                           const std::vector<std::string>& a, const std::vector<std::string>& b = {},
                           int32_t flags = 0) {
    if (text.empty()) return {};
    set_texts(kText, text);
    set_texts(kA, a);
    set_texts(kB, b);
    set_array(kOut, static_cast<int32_t>(script::AinDataType::ArrayInt), std::vector<int32_t>(text.size(), -1));
    m_vm->stack.push_back(static_cast<int32_t>(text.size()));
    m_vm->stack.push_back(flags);
    const auto r = vm::run_function(*m_vm, *m_vm->image.function_index_str(function), -1, m_host);
    EXPECT_TRUE(r.has_value()) << function << ": " << testing_support::error_text(r);
    m_vm->stack.clear();
    std::vector<int32_t> out = m_vm->heap.live_page(*vm::heap::read_var(m_vm->heap, 0, kOut))->values;
    for (const Global g : {kText, kA, kB, kOut}) set_array(g, static_cast<int32_t>(script::AinDataType::ArrayInt), {});
    return out;
  }

  RecordingHost m_host;
  std::unique_ptr<vm::Vm> m_vm;
};

// --- The texts -------------------------------------------------------------------

// A double-byte character whose second byte is an ASCII character, and a
// byte above ASCII that is a character of its own, in each encoding.
struct Alphabet {
  TextEncoding encoding;
  const char* name;
  std::string pair;
  std::string single;
};

const Alphabet kAlphabets[] = {
    {TextEncoding::ShiftJis, "Shift-JIS", "\x95\x5c", "\xb1"},
    {TextEncoding::Gbk, "GBK", "\x81\x5c", "\x80"},
};

// One text and one piece of it to look for (or to split or replace by).
struct Rows {
  std::vector<std::string> text;
  std::vector<std::string> piece;
  void add(const std::string& t, std::string p) {
    text.push_back(t);
    piece.push_back(std::move(p));
  }
};

// The texts: `before` (nothing or the pair) + k ASCII letters + `after`
// (nothing, the pair or the single byte) + an end, the end "Z" and
// a letter or the pair's second byte as a character of its own (so that a
// needle is found first inside a character, then after the run). With each
// the pieces of one and two bytes at every offset, each once: inside the run
// all of them are "a" and "aa", taken at its two ends.
Rows rows(const Alphabet& a) {
  Rows out;
  for (std::size_t k = 0; k <= 130; ++k)
    for (const std::string& before : {std::string(), a.pair})
      for (const std::string& after : {std::string(), a.pair, a.single})
        for (const std::string& end : {std::string("Za"), a.pair.substr(1) + "a"}) {
          const std::string t = before + std::string(k, 'a') + after + end;
          std::vector<std::string> taken;
          for (std::size_t i = 0; i < t.size(); ++i) {
            if (i > before.size() + 1 && i + 2 < before.size() + k) continue;
            for (std::size_t n = 1; n <= 2 && i + n <= t.size(); ++n) {
              std::string p = t.substr(i, n);
              if (std::find(taken.begin(), taken.end(), p) != taken.end()) continue;
              taken.push_back(p);
              out.add(t, std::move(p));
            }
          }
        }
  return out;
}

// The rows for Split and Replace, which walk a text without searching it:
// the texts that end in "Z" and a letter, a piece that holds the run's
// letter only in texts of a short run (it would make a part or a
// replacement of every letter of the run, and the run is walked alike with
// the other pieces).
Rows walked_rows(const Alphabet& a) {
  const Rows all = rows(a);
  Rows out;
  for (std::size_t i = 0; i < all.text.size(); ++i)
    if (all.text[i].ends_with("Za") && (all.text[i].size() < 24 || all.piece[i].find('a') == std::string::npos))
      out.add(all.text[i], all.piece[i]);
  return out;
}

std::string shown(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<uint8_t>(c);
    out += b >= 0x20 && b < 0x7F ? std::string(1, c) : fmt::format("\\x{:02x}", b);
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out = "[";
  for (const std::string& p : parts) out += "'" + shown(p) + "' ";
  return out + "]";
}

// Split of each text by its piece with the flags, against the plain walk;
// the first few rows that differ are told.
void expect_splits_agree(Game& game, const Rows& r, int32_t flags, TextEncoding e) {
  const auto got = game.split(r.text, r.piece, flags);
  ASSERT_EQ(got.size(), r.text.size());
  int failures = 0;
  for (std::size_t i = 0; i < r.text.size() && failures < 10; ++i) {
    const auto want = plain_split(r.text[i], r.piece[i], flags, e);
    if (got[i] != want) {
      ++failures;
      ADD_FAILURE() << "Split('" << shown(r.text[i]) << "', '" << shown(r.piece[i]) << "', " << flags << ") gave "
                    << joined(got[i]) << ", want " << joined(want);
    }
  }
}

// --- The tests --------------------------------------------------------------------

// A match right after a run of ASCII as long as whole steps of the search
// (32 and 64 bytes), which the search once stepped past.
TEST(StringWalk, AMatchRightAfterAnAsciiRunOfWholeSteps) {
  for (const Alphabet& a : kAlphabets)
    for (const bool general : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", a.name, general ? ", general calls" : ""));
      Game game(a.encoding, general);
      const std::string a32(32, 'a'), a64(64, 'a');
      const std::vector<std::string> texts{a32 + "Z", a64 + "Z", "x" + a.pair + a32 + "Z"};
      const std::vector<std::string> z(texts.size(), "Z");
      EXPECT_EQ(game.find(texts, z), (std::vector<int32_t>{32, 64, 34}));
      EXPECT_EQ(game.contains(texts, z), (std::vector<int32_t>{1, 1, 1}));
    }
}

// Find, Contains and FindLast of every piece of every text.
TEST(StringWalk, SearchesAgreeWithTheCharacterWalk) {
  for (const Alphabet& a : kAlphabets) {
    SCOPED_TRACE(a.name);
    Game game(a.encoding);
    const std::size_t live = game.live();
    const Rows r = rows(a);
    const auto found = game.find(r.text, r.piece);
    const auto contained = game.contains(r.text, r.piece);
    const auto last = game.find_last(r.text, r.piece);
    ASSERT_EQ(found.size(), r.text.size());
    ASSERT_EQ(contained.size(), r.text.size());
    ASSERT_EQ(last.size(), r.text.size());
    int failures = 0;
    for (std::size_t i = 0; i < r.text.size() && failures < 10; ++i) {
      const int32_t want = plain_find(r.text[i], r.piece[i], a.encoding);
      const int32_t want_last = plain_find_last(r.text[i], r.piece[i], a.encoding);
      if (found[i] != want || contained[i] != (want >= 0 ? 1 : 0) || last[i] != want_last) {
        ++failures;
        ADD_FAILURE() << "'" << shown(r.piece[i]) << "' in '" << shown(r.text[i]) << "': Find " << found[i] << " (want "
                      << want << "), Contains " << contained[i] << ", FindLast " << last[i] << " (want " << want_last
                      << ")";
      }
    }
    EXPECT_EQ(game.live(), live);
  }
}

// Split of every text by every piece of it, keeping everything (the parts
// left empty and the delimiters), and lists whose length passes the points
// where Split weighs the list against the heap's room.
TEST(StringWalk, SplitAgreesWithTheCharacterWalk) {
  for (const Alphabet& a : kAlphabets) {
    SCOPED_TRACE(a.name);
    Game game(a.encoding);
    const std::size_t live = game.live();
    expect_splits_agree(game, walked_rows(a), 3, a.encoding);
    std::vector<std::string> long_texts;
    for (const std::size_t parts : {4095u, 4096u, 4097u, 8192u, 8193u}) {
      std::string& t = long_texts.emplace_back();
      for (std::size_t i = 0; i < parts; ++i) t += (i % 2 != 0 ? a.pair : "b") + std::string(i % 3 == 0 ? "," : ";");
      t.pop_back();
    }
    const auto lists = game.split(long_texts, std::vector<std::string>(long_texts.size(), ",;"), 0);
    ASSERT_EQ(lists.size(), long_texts.size());
    for (std::size_t i = 0; i < lists.size(); ++i)
      EXPECT_EQ(lists[i], plain_split(long_texts[i], ",;", 0, a.encoding)) << lists[i].size() << " parts";
    EXPECT_EQ(game.live(), live);
  }
}

// Split where a NUL (which PushBack can put into a text) follows a
// character of each kind: from there on the rest of the text is one
// character, in the text and in the delimiter string alike. The NUL stands
// at every place of texts with ASCII runs around the steps of the walk, and
// the delimiters are the character before it, the one after it and both
// with the NUL, every character once a delimiter.
TEST(StringWalk, SplitAtAnInnerNulAgreesWithTheCharacterWalk) {
  for (const Alphabet& a : kAlphabets) {
    SCOPED_TRACE(a.name);
    Game game(a.encoding);
    const std::size_t live = game.live();
    Rows r;
    for (const std::size_t k : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u})
      for (const std::string& after : {std::string(","), a.pair, a.single}) {
        const std::string t = a.pair + std::string(k, 'a') + "," + after + "b";
        // The characters of the text before a NUL is put in.
        std::vector<std::size_t> starts;
        for (std::size_t p = 0; p < t.size(); p += char_length(t, p, a.encoding)) starts.push_back(p);
        starts.push_back(t.size());
        for (std::size_t c = 0; c < starts.size(); ++c) {
          const std::size_t i = starts[c];
          const std::string text = t.substr(0, i) + std::string(1, '\0') + t.substr(i);
          const std::string before = c > 0 ? t.substr(starts[c - 1], i - starts[c - 1]) : std::string();
          const std::string next = c + 1 < starts.size() ? t.substr(i, starts[c + 1] - i) : std::string();
          const std::string nul(1, '\0');
          for (const std::string& d : {std::string(","), a.pair, before, before + nul, next, "," + nul})
            if (!d.empty() && d != nul) r.add(text, d);
        }
      }
    for (const int32_t flags : {0, 3}) expect_splits_agree(game, r, flags, a.encoding);
    EXPECT_EQ(game.live(), live);
  }
}

// Replace of every piece of every text by a replacement of one decoded
// character fewer, as many and one more.
TEST(StringWalk, ReplaceAgreesWithTheCharacterWalk) {
  for (const Alphabet& a : kAlphabets) {
    SCOPED_TRACE(a.name);
    Game game(a.encoding);
    const std::size_t live = game.live();
    const Rows r = walked_rows(a);
    for (const int32_t more : {-1, 0, 1}) {
      std::vector<std::string> to;
      for (const std::string& search : r.piece) {
        std::string& t = to.emplace_back();
        for (int32_t i = 0; i < utf8_characters(decoded(search, a.encoding)) + more; ++i)
          t += i % 2 == 0 ? a.pair : "y";
      }
      const auto got = game.replace(r.text, r.piece, to);
      ASSERT_EQ(got.size(), r.text.size());
      int failures = 0;
      for (std::size_t i = 0; i < r.text.size() && failures < 10; ++i) {
        const std::string want = plain_replace(r.text[i], r.piece[i], to[i], a.encoding);
        if (got[i] != want) {
          ++failures;
          ADD_FAILURE() << "Replace('" << shown(r.text[i]) << "', '" << shown(r.piece[i]) << "', '" << shown(to[i])
                        << "') gave '" << shown(got[i]) << "', want '" << shown(want) << "'";
        }
      }
    }
    EXPECT_EQ(game.live(), live);
  }
}

}  // namespace string_walk_test
}  // namespace core_lib_test
