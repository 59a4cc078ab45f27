// The regular-expression functions of the String library over PCRE2: a small
// cache of compiled patterns per library record, limits on the backtracking of
// one match and of a whole match loop, and a host stop between matches, so
// that no pattern can hold the engine thread, and the replacement template,
// which is expanded by our own code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/native_call.h"

namespace libs::core_lib {

// The compiled patterns of one String record with the match context and JIT
// stack they share. Only the engine thread calls in; the lock keeps a second
// game's record apart all the same.
struct RegexCache;
using RegexCacheHandle = std::shared_ptr<RegexCache>;
RegexCacheHandle make_regex_cache();

// "Search" or "Match" by the registered name.
vm::HllFunction regex_search_function(RegexCacheHandle cache, std::string name);
vm::HllFunction regex_search_all_function(RegexCacheHandle cache);
vm::HllFunction regex_replace_function(RegexCacheHandle cache);

namespace regex {

// The template of a replacement made explicit: every '$' followed by ASCII
// digits gets braces round the digits ("$1st" names group 1, then "st").
std::string brace_group_numbers(std::string_view templ);
// The braced template expanded for one match: "${digits}" is the group's text
// (empty when it did not take part or does not exist), "$$" one '$', all else
// itself. `groups` holds each group's text or nothing.
std::string expand(std::string_view braced, const std::vector<std::optional<std::string_view>>& groups);
// As expand, appended to `out`.
void expand_into(std::string& out, std::string_view braced, const std::vector<std::optional<std::string_view>>& groups);

}  // namespace regex
}  // namespace libs::core_lib
