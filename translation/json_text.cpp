// JSON parsing with the reader's message kept.
#include "translation/json_text.h"

namespace translation {

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("a byte-order mark precedes the document"));
  // The parser takes a zero byte for the end of the text and would accept
  // whatever follows one; JSON text holds none anywhere.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("the document holds a zero byte"));
  try {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace translation
