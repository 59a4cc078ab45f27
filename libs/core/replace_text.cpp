// The ReplaceText library: a run's table of text replacements applied to
// script strings, longest key first.
#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/text_state_libs.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {
// What an entry costs beyond its bytes (the hash node and both strings'
// headers), and what a key length costs (its table of end pairs), rounded up.
constexpr uint64_t kReplacementOverhead = 128;
constexpr uint64_t kKeyLengthBytes = sizeof(std::bitset<65536>) + 64;

std::size_t ends_of(std::string_view key) {
  return static_cast<std::size_t>(static_cast<uint8_t>(key.front())) << 8 | static_cast<uint8_t>(key.back());
}
}  // namespace

void ReplaceTextState::add(std::string key, std::string replacement) {
  if (key.empty()) return;
  auto it =
      std::find_if(key_lengths.begin(), key_lengths.end(), [&](const KeyLength& k) { return k.length <= key.size(); });
  if (it == key_lengths.end() || it->length != key.size()) it = key_lengths.insert(it, KeyLength{key.size()});
  it->ends->set(ends_of(key));
  replacements.insert_or_assign(std::move(key), std::move(replacement));
}

VmResult<std::string> ReplaceTextState::replace(std::string_view text, core::TextEncoding enc) const {
  if (replacements.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // The bytes between matches are copied as one run when the next match (or
  // the end) is reached, not a character at a time.
  std::size_t kept = 0;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t rest = text.size() - p;
    bool matched = false;
    for (const KeyLength& k : key_lengths) {
      const std::size_t len = k.length;
      if (len > rest || !k.ends->test(ends_of(text.substr(p, len)))) continue;
      auto it = replacements.find(text.substr(p, len));
      if (it != replacements.end()) {
        out.append(text.substr(kept, p - kept));
        // Replacements longer than their keys multiply the text: the result
        // is given up here rather than after gigabytes. The bytes are the
        // game's own, so this is the result's exact length so far.
        TRY(vm::heap::check_string_size(out.size() + it->second.size()));
        out += it->second;
        p += len;
        kept = p;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // An ASCII byte is one character in every game encoding.
    if (bytes[p] < 0x80) {
      ++p;
      continue;
    }
    const auto [code, c] = core::encoding::decode_char({bytes + p, rest}, enc);
    (void)code;
    p += std::min(std::max<std::size_t>(c, 1), rest);
  }
  out.append(text.substr(kept));
  return out;
}

vm::HllLibrary register_replace_text_library(const std::shared_ptr<core::TableBudget>& budget) {
  auto lib = vm::HllLibrary::create("ReplaceText");
  auto state = std::make_shared<ReplaceTextState>();
  state->lease = budget->lease("ReplaceText");
  lib.add("AddReplacement", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
            const core::VexlonString key_text = *TRY(arg::to_string(args[0]));
            const core::VexlonString replacement_text = *TRY(arg::to_string(args[1]));
            if (key_text.is_empty()) return vm::ret::Void{};
            std::lock_guard lock(state->mutex);
            // What the entry adds: its key and node when new, the change of
            // its replacement, and the table of a key length not seen yet.
            // Past the budget the table stays as it was.
            const auto old = state->replacements.find(key_text.view());
            const bool new_length = std::none_of(state->key_lengths.begin(), state->key_lengths.end(),
                                                 [&](const auto& k) { return k.length == key_text.size(); });
            const uint64_t old_bytes = old == state->replacements.end() ? 0 : old->second.size();
            const uint64_t more = (old == state->replacements.end() ? key_text.size() + kReplacementOverhead : 0) +
                                  replacement_text.size() + (new_length ? kKeyLengthBytes : 0);
            if (!state->lease.replace(old_bytes, more)) {
              state->lease.warn_refused("ReplaceText.AddReplacement of {} bytes",
                                        key_text.size() + replacement_text.size());
              return vm::ret::Void{};
            }
            std::string key(key_text.view());
            std::string replacement(replacement_text.view());
            state->add(std::move(key), std::move(replacement));
            return vm::ret::Void{};
          }));
  lib.add("ReplaceText", vm::make_hll_function([state](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.empty()) return std::unexpected(too_few_arguments("ReplaceText.ReplaceText", 1, 0));
            core::VexlonString* text = TRY(arg::to_ref_string(args[0]));
            std::string out;
            {
              std::lock_guard lock(state->mutex);
              out = TRY(state->replace(text->view(), ctx.vm.options.encoding()));
            }
            *text = core::VexlonString::from_raw(out);
            return vm::ret::Void{};
          }));
  lib.add("ReplaceTextExact", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.empty()) return std::unexpected(too_few_arguments("ReplaceText.ReplaceTextExact", 1, 0));
            core::VexlonString* text = TRY(arg::to_ref_string(args[0]));
            std::lock_guard lock(state->mutex);
            auto it = state->replacements.find(text->view());
            if (it != state->replacements.end()) *text = core::VexlonString::from_raw(it->second);
            return vm::ret::Void{};
          }));
  lib.add("WordExists", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const core::VexlonString word = TRY(arg::string_at(args, 0));
            std::lock_guard lock(state->mutex);
            return vm::ret::Bool{state->replacements.contains(word.view())};
          }));
  return lib;
}

}  // namespace libs::core_lib
