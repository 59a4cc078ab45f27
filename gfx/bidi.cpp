// Direction tests, directional runs and Arabic presentation forms.
#include "gfx/bidi.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/utf8.h"
#include "gfx/char_tables.h"
#include "gfx/font.h"

namespace gfx::shaping {

namespace {

// Both ends are inclusive, so a single code point is written with first equal to last, as in
// {0x05BF, 0x05BF}.
struct Range {
  char32_t first, last;
};

// Binary search: upper_bound finds the first range that starts beyond cp, so only the range before
// it can hold cp. The table must be sorted by first and its ranges must not overlap. When cp lies
// below the first range, it equals table and there is no range before it to look at.
bool in_table(const CodeRange* table, std::size_t count, char32_t cp) {
  const CodeRange* end = table + count;
  const CodeRange* it = std::upper_bound(table, end, cp, [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != table && cp <= (it - 1)->last;
}

// A linear scan, so unlike in_table it does not depend on the order of the ranges.
bool in_ranges(std::span<const Range> ranges, char32_t cp) {
  for (const Range& r : ranges)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

// The Arabic digits 0x0660-0x0669 and 0x06F0-0x06F9 lie inside the second range, so is_rtl_char
// accepts them too; class_of has to pick them out first.
constexpr std::array<Range, 7> kRtlRanges{{{0x0590, 0x05FF},
                                           {0x0600, 0x06FF},
                                           {0x0750, 0x077F},
                                           {0x08A0, 0x08FF},
                                           {0xFB1D, 0xFB4F},
                                           {0xFB50, 0xFDFF},
                                           {0xFE70, 0xFEFF}}};

// Each range here also stands in kRtlRanges. A range added only here would be given contextual
// forms but not be laid out right to left.
constexpr std::array<Range, 5> kArabicRanges{
    {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}};

// Taken whole, including code points inside a range that Unicode does not
// call marks: the ranges are what decides, not the character database.
constexpr Range kAttaching[] = {
    {0x0300, 0x036F}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7},
    {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0900, 0x0903}, {0x093A, 0x094F},
    {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09CD}, {0x09D7, 0x09D7},
    {0x09E2, 0x09E3}, {0x0A01, 0x0A03}, {0x0A3C, 0x0A51}, {0x0A81, 0x0A83}, {0x0ABC, 0x0ACD}, {0x0B01, 0x0B03},
    {0x0B3C, 0x0B4D}, {0x0B82, 0x0B82}, {0x0BBE, 0x0BCD}, {0x0BD7, 0x0BD7}, {0x0C00, 0x0C04}, {0x0C3E, 0x0C4D},
    {0x0C81, 0x0C83}, {0x0CBC, 0x0CCD}, {0x0D00, 0x0D03}, {0x0D3B, 0x0D4D}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x102B, 0x103E}, {0x1056, 0x1059},
    {0x105E, 0x1060}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1071, 0x1074}, {0x1082, 0x108D}, {0x108F, 0x108F},
    {0x17B4, 0x17D3}, {0x17DD, 0x17DD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0xFE20, 0xFE2F},
};

// bidi_runs gives Ltr and both digit classes the same level. Only Rtl and Neutral are handled
// apart.
enum class CharClass : uint8_t { Ltr = 0, Rtl = 1, EuropeanDigit = 2, ArabicDigit = 3, Neutral = 4 };

bool is_ascii_letter(char32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }

// A letter that decides a text's direction as left to right.
bool is_strong_ltr(char32_t cp) { return is_ascii_letter(cp) || (cp >= 0xAA && is_alphabetic(cp)); }

// The order of the tests matters: Arabic digits also satisfy is_rtl_char, and tested later they
// would get level 1 and lose their left-to-right order inside right-to-left text.
CharClass class_of(char32_t cp) {
  if (cp >= '0' && cp <= '9') return CharClass::EuropeanDigit;
  if ((cp >= 0x0660 && cp <= 0x0669) || (cp >= 0x06F0 && cp <= 0x06F9)) return CharClass::ArabicDigit;
  if (is_rtl_char(cp)) return CharClass::Rtl;
  if (is_strong_ltr(cp)) return CharClass::Ltr;
  return CharClass::Neutral;
}

// Separators that may stay with a number inside right-to-left text.
bool is_number_separator(char32_t cp) {
  return cp == '%' || cp == '+' || cp == ',' || cp == '-' || cp == '.' || cp == '/' || cp == ':' || cp == 0xB0;
}

// Each pair is searched in both directions, so one entry serves the opening and the closing
// character; a character in no pair comes back as it is.
char32_t mirrored(char32_t cp) {
  static constexpr std::array<std::pair<char32_t, char32_t>, 12> kPairs{{{'(', ')'},
                                                                         {'<', '>'},
                                                                         {'[', ']'},
                                                                         {'{', '}'},
                                                                         {0xAB, 0xBB},
                                                                         {0x2039, 0x203A},
                                                                         {0x3008, 0x3009},
                                                                         {0x300A, 0x300B},
                                                                         {0x300C, 0x300D},
                                                                         {0x300E, 0x300F},
                                                                         {0x3014, 0x3015},
                                                                         {0xFF08, 0xFF09}}};
  for (const auto& [open, close] : kPairs) {
    if (cp == open) return close;
    if (cp == close) return open;
  }
  return cp;
}

}  // namespace


// A length of 0 from utf8_char marks bytes that do not decode: pred sees U+FFFD and the walk moves
// on by one byte, so the loop always ends. Empty text gives false.
bool any_char(std::string_view text, bool (*pred)(char32_t)) {
  while (!text.empty()) {
    const auto [cp, n] = font::utf8_char(text);
    if (pred(n == 0 ? char32_t{0xFFFD} : cp)) return true;
    text.remove_prefix(n == 0 ? 1 : n);
  }
  return false;
}

bool is_alphabetic(char32_t cp) { return in_table(kAlphabeticRanges, kAlphabeticRangesCount, cp); }
bool is_rtl_char(char32_t cp) { return in_ranges(kRtlRanges, cp); }
bool is_arabic_class(char32_t cp) { return in_ranges(kArabicRanges, cp); }
bool attaches_to_previous(char32_t cp) { return in_ranges(kAttaching, cp); }

// Only the part before the first '_' or '-' counts, compared whole and in lower case: "AR-eg"
// becomes "ar" and matches, while "ara" does not. Without a separator, cut is npos and substr
// takes the whole tag.
bool is_rtl_language(std::string_view tag) {
  const std::size_t cut = tag.find_first_of("_-");
  std::string primary(tag.substr(0, cut));
  for (char& c : primary)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* rtl : {"ar", "he", "iw", "fa", "ur", "ps", "yi"})
    if (primary == rtl) return true;
  return false;
}

// A left-to-right language tag does not settle the answer; the text is still read. ASCII digits,
// spaces and punctuation decide nothing, but Arabic digits count as right to left here because
// is_rtl_char is asked directly, not class_of.
bool text_is_rtl(std::string_view text, std::optional<std::string_view> language) {
  if (language && is_rtl_language(*language)) return true;
  while (!text.empty()) {
    const auto [cp, n] = font::utf8_char(text);
    // The text is shortened before the test for a malformed byte, so that skipping one still makes
    // progress.
    text.remove_prefix(n == 0 ? 1 : n);
    if (n == 0) continue;
    if (is_rtl_char(cp)) return true;
    if (is_strong_ltr(cp)) return false;
  }
  return false;
}

// Gives each character a level (even runs left to right, odd right to left), settles the neutral
// ones from their neighbours, cuts the text where the level changes, and then reorders whole runs
// for display.
std::vector<DirRun> bidi_runs(std::string_view text, bool rtl_base, bool mirror) {
  std::vector<DirRun> runs;
  if (text.empty()) return runs;
  // Without a right-to-left base or character every level would be 0, which gives one run and
  // nothing to mirror. The bytes are passed on undecoded, so malformed ones stay as they were.
  if (!rtl_base && !any_char(text, is_rtl_char)) {
    runs.push_back({std::string(text), false});
    return runs;
  }
  const std::u32string cps = core::utf8::decode(text);
  const std::size_t n = cps.size();
  const uint8_t base = rtl_base ? 1 : 0;
  std::vector<CharClass> classes(n);
  std::vector<uint8_t> levels(n);
  for (std::size_t i = 0; i < n; ++i) {
    classes[i] = class_of(cps[i]);
    // Right-to-left letters are level 1 under either base. Other letters and digits are 0 under a
    // left-to-right base and 2 under a right-to-left one, where they form an island inside level
    // 1.
    switch (classes[i]) {
      case CharClass::Rtl: levels[i] = 1; break;
      case CharClass::Neutral: levels[i] = base; break;
      default: levels[i] = static_cast<uint8_t>(2 * base); break;
    }
  }
  auto attach = [&] {
    // Going forward lets a chain of marks all take the level of their base character, since
    // levels[i - 1] is already settled. A mark at the very start has nothing to attach to and
    // keeps its own level.
    for (std::size_t i = 1; i < n; ++i)
      if (attaches_to_previous(cps[i])) levels[i] = levels[i - 1];
  };
  attach();

  for (std::size_t l = 0; l < n;) {
    if (classes[l] != CharClass::Neutral) {
      ++l;
      continue;
    }
    // Neutral characters are settled a whole stretch at a time: [l, p) runs to the next character
    // of another class, or to the end of the text.
    std::size_t p = l;
    while (p < n && classes[p] == CharClass::Neutral) ++p;
    const uint8_t prev = l == 0 ? base : levels[l - 1];
    uint8_t level = base;
    // A stretch between two equal levels joins them: under a right-to-left base the comma in "5,3"
    // has 2 on both sides and stays in the number. Between different levels, or at the end of the
    // text, it falls back to the base, apart from the case below.
    if (l == 0 || (p < n && levels[p] == prev)) {
      level = prev;
    } else if (prev == 2 && std::all_of(cps.begin() + static_cast<std::ptrdiff_t>(l),
                                        cps.begin() + static_cast<std::ptrdiff_t>(p), is_number_separator)) {
      // prev is 2 only under a right-to-left base. A stretch made up of separators stays with the
      // text before it only if it starts with a percent or degree sign: in a final "50%" the sign
      // gets level 2, while the full stop of a final "50." gets level 1.
      level = (cps[l] == 0xB0 || cps[l] == '%') ? 2 : base;
    }
    std::fill(levels.begin() + static_cast<std::ptrdiff_t>(l), levels.begin() + static_cast<std::ptrdiff_t>(p), level);
    l = p;
  }
  // The neutral rule above also reaches marks that are not letters (a
  // combining accent, a joiner); attaching them again keeps every mark in the
  // run of its base character, which the shaper needs to place or join it.
  attach();

  // Runs parallel to runs, one level for each; whatever moves a run must move its level too.
  std::vector<uint8_t> run_levels;
  for (std::size_t i = 0; i < n; ++i) {
    // Only odd levels are mirrored, so brackets within a number or a Latin phrase keep their
    // shape.
    const char32_t cp = (mirror && (levels[i] & 1)) ? mirrored(cps[i]) : cps[i];
    // The emptiness test must come first, because back() on an empty vector is undefined.
    if (runs.empty() || run_levels.back() != levels[i]) {
      runs.emplace_back();
      run_levels.push_back(levels[i]);
    }
    core::utf8::append(runs.back().text, cp);
  }

  // There is at least one run here, as empty text returned early; max_element would otherwise give
  // an end iterator that must not be read.
  const uint8_t top = *std::max_element(run_levels.begin(), run_levels.end());
  // From the highest level down to 1, every longest stretch of runs at or above that level is
  // reversed. Runs A, 12, B with levels 1, 2, 1 do not change at level 2, where 12 stands alone,
  // and become B, 12, A at level 1. If all levels are 0 the loop does not run.
  for (uint8_t level = top; level >= 1; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (run_levels[i] < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && run_levels[j] >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      // The levels are reversed along with the runs because the passes for lower levels and the
      // rtl flags below read them by position.
      std::reverse(run_levels.begin() + static_cast<std::ptrdiff_t>(i),
                   run_levels.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i].rtl = (run_levels[i] & 1) != 0;
  return runs;
}

// Looks cp up in the two joining tables and then among the special cases. The result is empty for
// anything that is not a listed letter, which callers take as not joining.
std::optional<ArabicForms> arabic_letter_forms(char32_t cp) {
  struct Letter {
    char32_t cp, isolated;
  };
  // Right-joining letters: isolated X, final X + 1.
  static constexpr std::array<Letter, 12> kRight{{{0x0622, 0xFE81},
                                                  {0x0623, 0xFE83},
                                                  {0x0624, 0xFE85},
                                                  {0x0625, 0xFE87},
                                                  {0x0627, 0xFE8D},
                                                  {0x0629, 0xFE93},
                                                  {0x062F, 0xFEA9},
                                                  {0x0630, 0xFEAB},
                                                  {0x0631, 0xFEAD},
                                                  {0x0632, 0xFEAF},
                                                  {0x0648, 0xFEED},
                                                  {0x0698, 0xFB8A}}};
  // Dual-joining letters: isolated X, final X + 1, initial X + 2, medial X + 3.
  static constexpr std::array<Letter, 28> kDual{
      {{0x0626, 0xFE89}, {0x0628, 0xFE8F}, {0x062A, 0xFE95}, {0x062B, 0xFE99}, {0x062C, 0xFE9D}, {0x062D, 0xFEA1},
       {0x062E, 0xFEA5}, {0x0633, 0xFEB1}, {0x0634, 0xFEB5}, {0x0635, 0xFEB9}, {0x0636, 0xFEBD}, {0x0637, 0xFEC1},
       {0x0638, 0xFEC5}, {0x0639, 0xFEC9}, {0x063A, 0xFECD}, {0x0641, 0xFED1}, {0x0642, 0xFED5}, {0x0643, 0xFED9},
       {0x0644, 0xFEDD}, {0x0645, 0xFEE1}, {0x0646, 0xFEE5}, {0x0647, 0xFEE9}, {0x064A, 0xFEF1}, {0x067E, 0xFB56},
       {0x0686, 0xFB7A}, {0x06A9, 0xFB8E}, {0x06AF, 0xFB92}, {0x06CC, 0xFBFC}}};
  for (const Letter& l : kRight)
    if (l.cp == cp) return ArabicForms{l.isolated, l.isolated + 1, std::nullopt, std::nullopt, Joining::Right};
  // The forms follow from the isolated one by counting: 0x0628 gives 0xFE8F, 0xFE90, 0xFE91 and
  // 0xFE92.
  for (const Letter& l : kDual)
    if (l.cp == cp) return ArabicForms{l.isolated, l.isolated + 1, l.isolated + 2, l.isolated + 3, Joining::Dual};
  // This letter cannot stand in kDual, because its initial and medial forms do not follow the
  // final one: 0xFEEF + 2 is 0xFEF1, the isolated form of 0x064A.
  if (cp == 0x0649) return ArabicForms{0xFEEF, 0xFEF0, 0xFBE8, 0xFBE9, Joining::Dual};
  // Has a single shape and joins on neither side, so the letters around it do not connect through
  // it.
  if (cp == 0x0621) return ArabicForms{0xFE80, 0xFE80, std::nullopt, std::nullopt, Joining::None};
  // Both keep their own code point in every position but count as dual-joining, so a letter beside
  // one takes a connected form.
  if (cp == 0x0640 || cp == 0x200D) return ArabicForms{cp, cp, cp, cp, Joining::Dual};
  return std::nullopt;
}

// Lam followed by one of these alef forms joins into one ligature; the table
// holds the isolated form, the final form is the next code point.
struct LamAlef {
  char32_t alef;
  char32_t ligature;
};
constexpr LamAlef kLamAlef[] = {
    {U'\u0622', U'\uFEF5'}, {U'\u0623', U'\uFEF7'}, {U'\u0625', U'\uFEF9'}, {U'\u0627', U'\uFEFB'}};

// Chooses each letter's form from its nearest neighbours that are not marks. Neighbours are read
// from the decoded input, never from the output, so letters already replaced do not disturb the
// choice.
std::string arabic_presentation_forms(std::string_view text) {
  if (!any_char(text, is_arabic_class)) return std::string(text);
  const std::u32string cps = core::utf8::decode(text);
  const std::size_t n = cps.size();
  // 0x200C and 0x200D are in kAttaching but must not be looked through: the first has no forms and
  // so breaks a join, the second is dual-joining and so makes one.
  auto transparent = [](char32_t cp) { return cp != 0x200C && cp != 0x200D && attaches_to_previous(cp); };
  auto joining_of = [](char32_t cp) -> std::optional<Joining> {
    const auto f = arabic_letter_forms(cp);
    return f ? std::optional<Joining>(f->joining) : std::nullopt;
  };
  // The first non-transparent character before i joins forward.
  auto prev_joins = [&](std::size_t i) {
    while (i > 0) {
      --i;
      if (transparent(cps[i])) continue;
      // Only a dual-joining letter connects to the one after it; a right-joining letter such as
      // alef connects only to the one before.
      return joining_of(cps[i]) == Joining::Dual;
    }
    return false;
  };
  // Returns n when only marks, or nothing, follow i; callers must test for that before indexing.
  auto next_non_transparent = [&](std::size_t i) {
    ++i;
    while (i < n && transparent(cps[i])) ++i;
    return i;
  };

  std::string out;
  // Only a starting size: a letter such as 0x0628 takes two bytes in UTF-8 and its presentation
  // form three, so the string may still grow.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t cp = cps[i];
    // The joiners are not written, but they stay in cps, where prev_joins and next_non_transparent
    // still meet them.
    if (cp == 0x200C || cp == 0x200D) continue;
    // Lam is tried as a ligature before the general lookup, which would otherwise write it and the
    // alef as two letters. Lam and 0x0627 give 0xFEFB, or 0xFEFC when the letter before joins
    // forward. A joiner between the two stops the search and so prevents the ligature.
    if (cp == 0x0644) {
      const std::size_t a = next_non_transparent(i);
      if (a < n) {
        char32_t isolated = 0;
        for (const LamAlef& la : kLamAlef)
          if (la.alef == cps[a]) isolated = la.ligature;
        if (isolated != 0) {
          core::utf8::append(out, prev_joins(i) ? isolated + 1 : isolated);
          // Marks that stood between lam and alef are kept and follow the ligature. Setting i to
          // the alef then makes the loop go on after it.
          for (std::size_t k = i + 1; k < a; ++k) core::utf8::append(out, cps[k]);
          i = a;
          continue;
        }
      }
    }
    const auto forms = arabic_letter_forms(cp);
    // Marks, digits, spaces and other scripts have no forms and are copied as they are.
    if (!forms) {
      core::utf8::append(out, cp);
      continue;
    }
    const bool before = prev_joins(i);
    const std::size_t nx = next_non_transparent(i);
    const std::optional<Joining> next = nx < n ? joining_of(cps[nx]) : std::nullopt;
    // A right-joining letter still connects to the one before it, so anything but None counts; a
    // missing neighbour or a non-letter does not.
    const bool after = next && *next != Joining::None;
    char32_t form = forms->isolated;
    // Three times 0x0628 gives initial 0xFE91, medial 0xFE92 and final 0xFE90. A right-joining
    // letter has no forward forms, so what follows it is ignored.
    switch (forms->joining) {
      case Joining::Dual:
        if (before && after)
          form = forms->medial.value_or(forms->isolated);
        else if (after)
          form = forms->initial.value_or(forms->isolated);
        else if (before)
          form = forms->final_form;
        break;
      case Joining::Right:
        if (before) form = forms->final_form;
        break;
      case Joining::None: break;
    }
    core::utf8::append(out, form);
  }
  return out;
}

}  // namespace gfx::shaping
