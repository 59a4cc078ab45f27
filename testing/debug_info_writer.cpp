// Writes debug-information files for tests.
#include "testing/debug_info_writer.h"

namespace testing_support {

namespace {
// Puts a backslash before each quote and backslash, so a"b comes out as "a\"b"; every other
// character is copied as it is.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::string debug_info_json(const DebugInfoFixture& f) {
  std::string sources = "[";
  for (std::size_t i = 0; i < f.sources.size(); ++i) sources += (i ? "," : "") + quoted(f.sources[i]);
  sources += "]";
  std::string mappings = "[";
  for (std::size_t i = 0; i < f.mappings.size(); ++i)
    mappings += (i ? ",[" : "[") + std::to_string(f.mappings[i][0]) + "," + std::to_string(f.mappings[i][1]) + "," +
                std::to_string(f.mappings[i][2]) + "]";
  mappings += "]";
  if (f.array_form) return "[" + quoted(f.version) + "," + sources + "," + mappings + "]";
  // The extra members are spliced in as raw text, so a non-empty string must be valid JSON and end
  // with its own comma. The array form above leaves them out.
  return "{" + f.extra_members + "\"version\":" + quoted(f.version) + ",\"sources\":" + sources +
         ",\"mappings\":" + mappings + "}";
}

}  // namespace testing_support
