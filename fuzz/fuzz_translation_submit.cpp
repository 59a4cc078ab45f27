// Fuzz target: arbitrary bytes as a translation document from the host, on a
// state with a pending line, a pending string batch and queued strings.
// Properties: a document either fails with the JSON error text and leaves the
// state as it was, or succeeds; afterwards the request JSON is empty exactly
// when its serial is 0 and parses back as an object, and the string queue and
// its set hold the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "translation/state.h"

namespace {

translation::TranslationState fixture() {
  translation::TranslationState s;
  s.enabled = true;
  s.generation = 2;
  translation::queue_string_request(s, "Start", translation::kInterfaceStringEntry);
  translation::queue_string_request(s, "Quit", translation::kInterfaceStringEntry);
  translation::set_current_line(s, "【Taro】Hello there", std::nullopt, {"Next line"});
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  translation::TranslationState s = fixture();
  const uint64_t revision = s.revision;
  const std::string request = s.request_json;
  // The fuzzer never names a readable overlay file: prepared overlays have
  // their own target.
  std::expected<translation::PreparedOverlay, std::string>* none = nullptr;
  auto result = translation::submit_json(s, doc, none);
  if (!result) {
    if (!result.error().starts_with("invalid translation JSON: ")) std::abort();
    if (s.revision != revision || s.request_json != request) std::abort();
    return 0;
  }
  if (s.request_json.empty() != (s.request_json_serial == 0)) std::abort();
  if (!s.request_json.empty() && !nlohmann::json::parse(s.request_json, nullptr, false).is_object()) std::abort();
  if (s.string_queue.size() != s.queued_strings.size()) std::abort();
  size_t bytes = 0;
  for (const auto& q : s.string_queue) {
    if (!s.queued_strings.contains(q.text)) std::abort();
    bytes += q.text.size();
  }
  if (bytes != s.string_queue_bytes || bytes > translation::kMaxQueuedStringBytes) std::abort();
  return 0;
}
