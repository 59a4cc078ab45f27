// String.Search, Match, SearchAll and ReplaceRegex over PCRE2, and the store
// of a list of texts into a script array.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "libs/core/string_regex.h"

#include <pcre2.h>

#include <cstring>
#include <list>
#include <mutex>
#include <optional>

#include "core/encoding.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/script_arrays.h"
#include "libs/core/string_lib.h"
#include "vm/heap.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::core_lib {

using core::VexlonString;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// Scripts use a handful of patterns over and over; a few more than that are
// kept so that a loop alternating between patterns never recompiles.
constexpr std::size_t kCachedPatterns = 16;
// Backtracking steps one match may take. Honest patterns over script text
// need a few thousand; a pattern that backtracks without end stops here
// within a fraction of a second.
constexpr uint32_t kMatchLimit = 5'000'000;
// The steps a whole match loop (SearchAll, ReplaceRegex) may take: two
// matches' worth, and this many more for every byte of the text, so that a
// long text of honest matches is never cut while a pattern that backtracks
// before every match stops within a few of them.
constexpr uint64_t kLoopStepsPerByte = 64;
// A match in the loop is tried first with this limit, which honest patterns
// stay far below (they take a few steps a match), and costs one step of the
// budget; a try that reaches its limit costs all of it and is tried again
// with kLimitGrowth times as much, up to kMatchLimit or the budget left.
constexpr uint32_t kFirstLimit = 64;
constexpr uint32_t kLimitGrowth = 8;
// Nested backtracking depth; bounds the interpreter's heap frames likewise.
constexpr uint32_t kDepthLimit = 100'000;
// The JIT's own stack: enough for deep patterns, released with the record.
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

struct Compiled {
  std::string pattern;
  CodePtr code;
};

}  // namespace

struct RegexCache {
  std::mutex mutex;
  std::list<Compiled> entries;  // most recently used first
  pcre2_match_context* match_context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  RegexCache() {
    match_context = pcre2_match_context_create(nullptr);
    pcre2_set_depth_limit(match_context, kDepthLimit);
    jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (jit_stack) pcre2_jit_stack_assign(match_context, nullptr, jit_stack);
  }
  ~RegexCache() {
    if (jit_stack) pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(match_context);
  }
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  // The compiled pattern, from the cache or compiled now; the error is the
  // engine's text.
  std::expected<const pcre2_code*, std::string> compile(const std::string& pattern) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->pattern == pattern) {
        entries.splice(entries.begin(), entries, it);
        return entries.front().code.get();
      }
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF, &error, &offset,
                               nullptr));
    if (!code) {
      PCRE2_UCHAR text[256];
      pcre2_get_error_message(error, text, sizeof text);
      return std::unexpected(fmt::format("{} at offset {}", reinterpret_cast<const char*>(text), offset));
    }
    // Without JIT support the interpreter matches alike, only slower.
    (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    entries.push_front(Compiled{pattern, std::move(code)});
    if (entries.size() > kCachedPatterns) entries.pop_back();
    return entries.front().code.get();
  }
};

RegexCacheHandle make_regex_cache() { return std::make_shared<RegexCache>(); }

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// One compiled pattern run over one decoded text.
class Matcher {
 public:
  Matcher(RegexCache& cache, const pcre2_code* code, std::string_view subject)
      : m_cache(cache),
        m_code(code),
        m_subject(subject),
        m_data(pcre2_match_data_create_from_pattern(code, nullptr)),
        m_budget(2 * uint64_t{kMatchLimit} + kLoopStepsPerByte * subject.size()) {
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &m_capture_count);
  }

  // The first match at or after the position; false at the end, or (with one
  // warning) when the pattern ran into a limit.
  bool find(std::size_t start, uint32_t options) { return accept(run(start, options, kMatchLimit)); }

  std::size_t begin() const { return pcre2_get_ovector_pointer(m_data.get())[0]; }
  std::size_t end() const { return pcre2_get_ovector_pointer(m_data.get())[1]; }

  // Group 0 and every numbered group of the last match: its text, or nothing
  // when it did not take part. Valid until the next match.
  const std::vector<std::optional<std::string_view>>& groups() {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m_data.get());
    const uint32_t pairs = pcre2_get_ovector_count(m_data.get());
    m_groups.clear();
    for (uint32_t g = 0; g <= m_capture_count; ++g) {
      if (g >= pairs || ov[2 * g] == PCRE2_UNSET) {
        m_groups.emplace_back();
      } else {
        m_groups.emplace_back(m_subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
      }
    }
    return m_groups;
  }

  // Calls `each` for every non-overlapping match from left to right while it
  // answers true. After an empty match the next one may not be empty at the
  // same place; failing that, the search moves on one character. Once the
  // loop's budget is spent the rest of the text counts as no match. Before
  // every match the host may stop the game (and unwind from here).
  template <typename F>
  void for_each(vm::VmHost& host, F&& each) {
    std::size_t start = 0;
    uint32_t options = 0;
    while (start <= m_subject.size()) {
      host.check_stop();
      if (!find_in_budget(start, options)) {
        if (options == 0 || m_stopped) return;
        // No non-empty match here: step over one character.
        std::size_t next = start + 1;
        while (next < m_subject.size() && (static_cast<uint8_t>(m_subject[next]) & 0xC0) == 0x80) ++next;
        start = next;
        options = 0;
        continue;
      }
      if (!each(*this)) return;
      start = end();
      options = begin() == end() ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
      if (begin() == end() && start == m_subject.size()) return;
    }
  }

  // As for_each, for a pattern that stands for its own bytes (see
  // literal_pattern). The first match is the engine's, which checks the text
  // as every loop does; each later one is the next place those bytes stand
  // from where the last ended, which is where the engine would find it: the
  // pattern begins with the first byte of a character, so in valid text
  // that place is a character's start, and no match of it is empty.
  template <typename F>
  void for_each_literal(vm::VmHost& host, std::string_view literal, F&& each) {
    host.check_stop();
    if (!find_in_budget(0, 0)) return;
    // The C library's search takes time in proportion to the text, however
    // the pattern repeats itself.
    for (std::size_t at = begin(); each(at, at + literal.size());) {
      const std::size_t from = at + literal.size();
      const void* next = ::memmem(m_subject.data() + from, m_subject.size() - from, literal.data(), literal.size());
      if (!next) return;
      at = static_cast<std::size_t>(static_cast<const char*>(next) - m_subject.data());
      host.check_stop();
    }
  }

 private:
  int run(std::size_t start, uint32_t options, uint32_t limit) {
    // The decoded text is valid UTF-8; it is checked on the first call only,
    // since a check on every call of a match-all loop would cost the whole
    // text each time.
    if (m_checked) options |= PCRE2_NO_UTF_CHECK;
    pcre2_set_match_limit(m_cache.match_context, limit);
    const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(m_subject.data()), m_subject.size(), start, options,
                               m_data.get(), m_cache.match_context);
    m_checked = true;
    return rc;
  }

  bool accept(int rc) {
    if (rc >= 0) return true;
    if (rc != PCRE2_ERROR_NOMATCH) {
      m_stopped = true;
      PCRE2_UCHAR text[256];
      pcre2_get_error_message(rc, text, sizeof text);
      core::logging::warn("String regex: matching stopped ({}); taken as no match",
                          reinterpret_cast<const char*>(text));
    }
    return false;
  }

  // As find, with the steps taken out of the loop's budget (see kFirstLimit).
  // Neither engine says how many steps a match took, only whether it stayed
  // within the limit it was given, so a try is charged the limit it could
  // have used; the first, small one is charged a single step.
  bool find_in_budget(std::size_t start, uint32_t options) {
    uint64_t limit = kFirstLimit;
    for (;;) {
      const auto given = static_cast<uint32_t>(std::min<uint64_t>({limit, kMatchLimit, m_budget}));
      // A spent budget is a match limit reached.
      const int rc = given == 0 ? PCRE2_ERROR_MATCHLIMIT : run(start, options, given);
      if (rc != PCRE2_ERROR_MATCHLIMIT) {
        m_budget -= limit == kFirstLimit ? std::min<uint64_t>(1, m_budget) : given;
        return accept(rc);
      }
      m_budget -= given;
      if (given == 0 || given == kMatchLimit || m_budget == 0) return accept(rc);
      limit *= kLimitGrowth;
    }
  }

  RegexCache& m_cache;
  const pcre2_code* m_code;
  std::string_view m_subject;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> m_data;
  // Steps the match loop has left.
  uint64_t m_budget;
  uint32_t m_capture_count = 0;
  std::vector<std::optional<std::string_view>> m_groups;
  bool m_checked = false;
  bool m_stopped = false;
};

// The pattern itself when none of its characters means more than itself to
// the engine (no escape, class, group, anchor, alternative, repeat or any
// character; patterns are compiled with no options but UTF).
std::optional<std::string_view> literal_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.find_first_of("\\^$.[]|()?*+{}") != std::string_view::npos) return std::nullopt;
  return pattern;
}

// Where a match lies is kept in 32 bits: a decoded text takes at most three
// bytes of UTF-8 for each byte of the game's.
static_assert(3 * vm::Vm::kMaxStringBytes <= UINT32_MAX);

// The most strings one store can add: the run loop stops the script once the
// heap's table passes kMaxSlots, and slot 0 and the array's own slot are
// never among the new ones. An array may hold more elements than that.
constexpr std::size_t kMaxStoredStrings = vm::Heap::kMaxSlots - 2;

// The longest text a script string holds, in the game's encoding.
constexpr std::size_t kMaxResult = vm::Vm::kMaxStringBytes;

// Characters of UTF-8 text between two offsets: each one is at least one
// byte in any game encoding.
std::size_t characters(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t n = 0;
  for (std::size_t i = begin; i < end; ++i) n += (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
  return n;
}

VmResult<const pcre2_code*> compile_script_regex(RegexCache& cache, const std::string& pattern) {
  auto code = cache.compile(pattern);
  if (!code)
    return std::unexpected(
        VmError::message(fmt::format("String regex {}: {}", core::short_quote(pattern), code.error())));
  return *code;
}

}  // namespace

VmResult<void> store_string_list(HllContext& ctx, const HllValue& out, const std::vector<std::string>& texts) {
  const int32_t slot = TRY(arg::to_heap_slot(out));
  if (slot < 0) return {};
  std::vector<VexlonString> strings;
  strings.reserve(texts.size());
  for (const std::string& t : texts) strings.push_back(VexlonString::from_str_in(t, ctx.vm.options.encoding()));
  return store_string_array(ctx, slot, std::move(strings));
}

namespace regex {

std::string brace_group_numbers(std::string_view templ) {
  std::string out;
  out.reserve(templ.size() + 8);
  for (std::size_t i = 0; i < templ.size();) {
    std::size_t j = i + 1;
    while (templ[i] == '$' && j < templ.size() && templ[j] >= '0' && templ[j] <= '9') ++j;
    if (templ[i] == '$' && j > i + 1) {
      out.append("${").append(templ.substr(i + 1, j - i - 1)).append("}");
      i = j;
    } else {
      out += templ[i++];
    }
  }
  return out;
}

namespace {

// Walks a braced template: `literal` for each run of text that stands for
// itself (a doubled dollar sign gives one), `group` for each group number.
template <typename Literal, typename Group>
void walk_template(std::string_view t, Literal&& literal, Group&& group) {
  std::size_t run = 0;  // where the literal run began
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '$' || i + 1 == t.size()) {
      ++i;
    } else if (t[i + 1] == '$') {
      literal(t.substr(run, i + 1 - run));
      i += 2;
      run = i;
    } else if (t[i + 1] == '{') {
      std::size_t j = i + 2;
      std::size_t number = 0;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
        // Saturates past any group a pattern can have.
        number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(t[j] - '0'), 1u << 20);
        ++j;
      }
      if (j > i + 2 && j < t.size() && t[j] == '}') {
        literal(t.substr(run, i - run));
        group(number);
        i = j + 1;
        run = i;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
  literal(t.substr(run));
}

// What a braced template adds to each match, read once for a whole loop:
// the characters of its literal text and the groups it names, in order.
struct TemplateCount {
  std::size_t literal_characters = 0;
  std::vector<std::size_t> groups;

  explicit TemplateCount(std::string_view t) {
    walk_template(
        t, [&](std::string_view text) { literal_characters += characters(text, 0, text.size()); },
        [&](std::size_t number) { groups.push_back(number); });
  }

  // The characters expand_into appends for a match; `counts` is the caller's
  // scratch, kept from match to match, where each group is counted once
  // however often the template names it.
  std::size_t characters_for(const std::vector<std::optional<std::string_view>>& matched,
                             std::vector<std::optional<std::size_t>>& counts) const {
    std::size_t n = literal_characters;
    if (groups.empty()) return n;
    counts.assign(matched.size(), std::nullopt);
    for (const std::size_t g : groups) {
      if (g >= matched.size() || !matched[g]) continue;
      if (!counts[g]) counts[g] = characters(*matched[g], 0, matched[g]->size());
      n += *counts[g];
    }
    return n;
  }
};

}  // namespace

std::string expand(std::string_view braced, const std::vector<std::optional<std::string_view>>& groups) {
  std::string out;
  expand_into(out, braced, groups);
  return out;
}

void expand_into(std::string& out, std::string_view t, const std::vector<std::optional<std::string_view>>& groups) {
  walk_template(
      t, [&](std::string_view text) { out.append(text); },
      [&](std::size_t number) {
        if (number < groups.size() && groups[number]) out.append(*groups[number]);
      });
}

}  // namespace regex

vm::HllFunction regex_search_function(RegexCacheHandle cache, std::string name) {
  return vm::make_hll_function([cache, name](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few_arguments(name, 2, args.size()));
    const std::string subject = decoded(*TRY(arg::to_string(args[0])), ctx.vm.options.encoding());
    const std::string pattern = decoded(*TRY(arg::to_string(args.back())), ctx.vm.options.encoding());
    std::vector<std::string> captures;
    bool accepted = false;
    {
      std::lock_guard lock(cache->mutex);
      const pcre2_code* code = TRY(compile_script_regex(*cache, pattern));
      Matcher m(*cache, code, subject);
      if (m.find(0, 0)) {
        accepted = name != "Match" || (m.begin() == 0 && m.end() == subject.size());
        if (accepted)
          for (const auto& g : m.groups()) captures.emplace_back(g.value_or(std::string_view{}));
      }
    }
    if (args.size() >= 3) TRY(store_string_list(ctx, args[1], captures));
    return vm::ret::Bool{accepted};
  });
}

vm::HllFunction regex_search_all_function(RegexCacheHandle cache) {
  return vm::make_hll_function([cache](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 3) return std::unexpected(too_few_arguments("String.SearchAll", 3, args.size()));
    const std::string subject = decoded(*TRY(arg::to_string(args[0])), ctx.vm.options.encoding());
    const std::string pattern = decoded(*TRY(arg::to_string(args[2])), ctx.vm.options.encoding());
    // Where each match begins and ends; the texts are made by the store.
    std::vector<std::pair<uint32_t, uint32_t>> found;
    int32_t slot = -1;
    {
      std::lock_guard lock(cache->mutex);
      const pcre2_code* code = TRY(compile_script_regex(*cache, pattern));
      slot = TRY(arg::to_heap_slot(args[1]));
      Matcher m(*cache, code, subject);
      if (slot < 0) {
        // Nothing is stored: the first match answers.
        bool any = false;
        m.for_each(ctx.host, [&](const Matcher&) { return !(any = true); });
        return vm::ret::Bool{any};
      }
      // The store puts each text into a slot of its own and fails once the
      // heap passes its limits, so gathering stops at the first match the
      // list could no longer be stored with, before any text is made, with
      // the error of the limit it passed; a target the store would refuse is
      // refused first, as the store does. Once stored, the heap holds at
      // least each text with its slot in the table and its word in the
      // array, and the array's slot and record: whatever the old array's
      // release gives back, the table never shrinks below its slots in use.
      if (!holds_array_target(ctx.vm.heap, slot)) return std::unexpected(VmError::invalid_page_index(slot));
      const std::size_t limit = ctx.vm.heap.byte_limit();
      std::size_t count = 0;
      std::size_t least = vm::Heap::kSlotBytes + vm::Heap::kPageOverhead;
      bool too_large = false;
      const auto gather = [&](std::size_t b, std::size_t e) {
        if (++count > kMaxStoredStrings) return false;
        least += vm::Heap::kSlotBytes + sizeof(int32_t);
        if (e > b) least += vm::Heap::kTextOverhead + characters(subject, b, e);
        if (least > limit) return !(too_large = true);
        found.emplace_back(static_cast<uint32_t>(b), static_cast<uint32_t>(e));
        return true;
      };
      if (const auto literal = literal_pattern(pattern)) {
        m.for_each_literal(ctx.host, *literal, gather);
      } else {
        m.for_each(ctx.host, [&](const Matcher& hit) { return gather(hit.begin(), hit.end()); });
      }
      if (count > kMaxStoredStrings) return std::unexpected(VmError::too_many_heap_objects(vm::Heap::kMaxSlots));
      if (too_large) return std::unexpected(VmError::heap_too_large(ctx.vm.heap.counted_bytes() + least, limit));
    }
    // Outside the lock: the old array's destructors may run script code.
    std::vector<VexlonString> texts;
    texts.reserve(found.size());
    for (const auto& [b, e] : found)
      texts.push_back(VexlonString::from_str_in(std::string_view(subject).substr(b, e - b), ctx.vm.options.encoding()));
    TRY(store_string_array(ctx, slot, std::move(texts)));
    return vm::ret::Bool{!found.empty()};
  });
}

vm::HllFunction regex_replace_function(RegexCacheHandle cache) {
  return vm::make_hll_function([cache](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 3) return std::unexpected(too_few_arguments("String.ReplaceRegex", 3, args.size()));
    const std::string subject = decoded(*TRY(arg::to_string(args[0])), ctx.vm.options.encoding());
    const std::string pattern = decoded(*TRY(arg::to_string(args[1])), ctx.vm.options.encoding());
    std::string out;
    {
      std::lock_guard lock(cache->mutex);
      const pcre2_code* code = TRY(compile_script_regex(*cache, pattern));
      // The template is read once the pattern has compiled.
      const std::string braced =
          regex::brace_group_numbers(decoded(*TRY(arg::to_string(args[2])), ctx.vm.options.encoding()));
      Matcher m(*cache, code, subject);
      std::size_t copied = 0;
      // A template longer than its match multiplies the text: the result is
      // given up before a piece that would take it past the string limit is
      // made, rather than after gigabytes. Every character takes at least one
      // byte in any game encoding, so a result of more characters than the
      // limit could never be held.
      std::size_t characters_so_far = 0;
      const auto fits = [&](std::size_t piece) {
        characters_so_far += piece;
        return characters_so_far <= kMaxResult;
      };
      const regex::TemplateCount template_count(braced);
      std::vector<std::optional<std::size_t>> group_counts;
      bool too_long = false;
      m.for_each(ctx.host, [&](Matcher& hit) {
        const auto& groups = hit.groups();
        if (!fits(characters(subject, copied, hit.begin()) + template_count.characters_for(groups, group_counts)))
          return !(too_long = true);
        out.append(subject, copied, hit.begin() - copied);
        regex::expand_into(out, braced, groups);
        copied = hit.end();
        return true;
      });
      if (!too_long && !fits(characters(subject, copied, subject.size()))) too_long = true;
      if (too_long) return std::unexpected(VmError::string_too_long(characters_so_far, kMaxResult));
      out.append(subject, copied);
    }
    VexlonString result = VexlonString::from_str_in(out, ctx.vm.options.encoding());
    if (result.size() > kMaxResult) return std::unexpected(VmError::string_too_long(result.size(), kMaxResult));
    return vm::ret::String{std::move(result)};
  });
}

}  // namespace libs::core_lib
