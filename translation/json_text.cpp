// JSON parsing with the reader's message kept.
#include "translation/json_text.h"

namespace translation {

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("a byte-order mark precedes the document"));
  try {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace translation
