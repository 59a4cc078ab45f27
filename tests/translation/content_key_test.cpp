// Content keys of drawn translations, held to Python's own SipHash-1-3.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/temp_dir.h"
#include "translation/content_key.h"

namespace content_key_test {

namespace {

namespace tr = translation;

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// Python gives the hash signed, and never -1 (its error value).
int64_t as_python(uint64_t h) {
  const auto v = static_cast<int64_t>(h);
  return v == -1 ? -2 : v;
}

TEST(ContentKey, TextKeysMatchPythonSipHash13) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "abc",
                                          "1234567",
                                          "12345678",
                                          "123456789abcdef",
                                          "123456789abcdef0",
                                          "こんにちは世界",
                                          "Hello\nworld",
                                          std::string(200, 'x')};
  std::string lines;
  for (const auto& t : texts) lines += hex(t + "\xFF") + "\n";
  // The sprite key: the text key and the run count, little-endian words.
  std::string sprite_bytes;
  const uint64_t words[2] = {tr::hash_text("Hello"), 3};
  for (uint64_t w : words)
    for (int i = 0; i < 8; ++i) sprite_bytes += static_cast<char>(w >> (8 * i));
  lines += hex(sprite_bytes) + "\n";
  testing_support::TempDir dir;
  const auto file = dir.write("bytes.txt", lines);
  const std::string out = testing_support::run_command("PYTHONHASHSEED=0 python3.11 " + std::string(VEXLON_TOOLS_DIR) +
                                                       "/python_hash.py " + file.string())
                              .out;
  std::string expected;
  for (const auto& t : texts) expected += fmt::format("{}\n", as_python(tr::hash_text(t)));
  expected += fmt::format("{}\n", as_python(tr::sprite_text_key(words[0], words[1])));
  EXPECT_EQ(out, expected);
  // Joining texts with a separator keeps "ab"+"c" apart from "a"+"bc".
  EXPECT_NE(tr::hash_text("ab\x1f"
                          "c"),
            tr::hash_text("a\x1f"
                          "bc"));
}

}  // namespace

}  // namespace content_key_test
