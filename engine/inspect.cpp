// The game summary JSON and the save-file slot rule.
#include "engine/inspect.h"

#include <nlohmann/json.hpp>

#include "core/hostpath.h"
#include "engine/boot.h"

namespace engine {

namespace {
const char* encoding_name(core::TextEncoding e) {
  switch (e) {
    case core::TextEncoding::Gbk: return "GBK";
    case core::TextEncoding::Cp949: return "CP949";
    case core::TextEncoding::Cp1251: return "CP1251";
    case core::TextEncoding::Utf8: return "UTF-8";
    default: return "Shift_JIS";
  }
}
}  // namespace

std::string game_title_json(const GameInfo& info) {
  nlohmann::json j = nlohmann::json::object();
  j["ain_display_name"] = info.ain_display_name;
  j["ain_name"] = inspect::file_name_string(info.ain_path);
  j["ain_version"] = info.ain_version;
  j["archives"] = info.archives;
  j["code_name"] = info.code_name;
  j["encoding"] = encoding_name(info.encoding);
  j["hll_libraries"] = info.hll_libraries;
  j["ini_name"] = inspect::file_name_string(info.ini_path);
  j["ok"] = true;
  j["title"] = info.title;
  j["title_from_metadata"] = info.title_from_metadata;
  j["unsupported"] = info.unsupported;
  j["uses_3d"] = info.uses_3d;
  j["view_height"] = info.view_height;
  j["view_width"] = info.view_width;
  j["warnings"] = info.warnings;
  // Texts are already UTF-8 with invalid bytes replaced; replace again rather
  // than fail should anything slip through.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace inspect {

std::optional<int32_t> slot_from_file_name(std::string_view file_name) {
  const auto dot = file_name.find('.');
  const std::string_view head = file_name.substr(0, dot);
  std::size_t digits = 0;
  while (digits < head.size() && head[head.size() - 1 - digits] >= '0' && head[head.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0 || digits > 6) return std::nullopt;
  int32_t v = 0;
  for (char c : head.substr(head.size() - digits)) v = v * 10 + (c - '0');
  return v;
}

}  // namespace inspect
}  // namespace engine
