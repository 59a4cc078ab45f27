// A prepared translation of a whole game, read apart from the state: the
// file is read and parsed into its two tables without the state's lock, and
// installing the result under the lock only swaps them in, so a large file
// does not stall the frames that wait for the lock meanwhile.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "translation/state.h"

namespace translation {

struct PreparedOverlay {
  TranslationTable dialogue;
  TranslationTable strings;
  // Members applied: the entry count the load reports.
  size_t count = 0;
};

// "invalid overlay JSON: ..." for bytes that are no JSON document (a
// byte-order mark in front included).
std::expected<PreparedOverlay, std::string> prepare_overlay(std::string_view bytes);
// "failed to read overlay <path>: ..." when the file cannot be read.
std::expected<PreparedOverlay, std::string> prepare_overlay_file(const std::string& path);
// Swaps both overlay tables in; a non-empty overlay switches the original
// display mode to replace and advances the revision. Answers the count.
// `overlay` is left holding the old tables, so that the caller frees them
// after it has released the state's lock.
size_t install_overlay(TranslationState& s, PreparedOverlay& overlay);

}  // namespace translation
