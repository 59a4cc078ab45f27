// The string conventions every C entry point shares, the dialog event
// payload and the component-wise path list check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "plugin/c_layer.h"
#include "plugin/pdvexlon.h"

namespace conventions_test {

namespace {

using namespace std::string_literals;

TEST(CopyOutString, WritesWholeTextsOrOnlyATerminator) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t capacity;  // 0 with a buffer still passes capacity 0
    bool null_destination;
    int32_t result;
    std::string written;  // up to the first NUL; "untouched" when nothing is written
  };
  const Case cases[] = {
      {"three bytes, capacity 3: no room for the NUL", "abc", 3, false, -2, ""},
      {"three bytes, capacity 4", "abc", 4, false, 1, "abc"},
      {"empty text, capacity 1", "", 1, false, 1, ""},
      {"empty text, capacity 0", "", 0, false, -2, "untouched"},
      {"null destination", "abc", 10, true, -2, "untouched"},
      {"NUL inside becomes a space", "a\0b"s, 8, false, 1, "a b"},
      {"never cut at a character", "\xe3\x81\x82\xe3\x81\x84", 5, false, -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[15] = '\0';
    const int32_t r = pdvexlon::copy_out_string(c.text, c.null_destination ? nullptr : buffer, c.capacity);
    EXPECT_EQ(r, c.result);
    if (c.written == "untouched")
      EXPECT_EQ(buffer[0], 'x');
    else
      EXPECT_EQ(std::string(buffer), c.written);
  }
}

TEST(CStringArg, EmptyIsAbsentAndInvalidUtf8IsAnError) {
  EXPECT_FALSE(pdvexlon::c_string_arg(nullptr)->has_value());
  EXPECT_FALSE(pdvexlon::c_string_arg("")->has_value());
  EXPECT_EQ(**pdvexlon::c_string_arg("caf\xc3\xa9"), "caf\xc3\xa9");
  for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80"}) {
    auto r = pdvexlon::c_string_arg(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "Invalid UTF-8 in C string argument");
  }
  EXPECT_EQ(pdvexlon::to_c_string("a\0b\0"s), "a b ");
}

TEST(FitText, CutsAtACharacterAndPadsWithZeros) {
  char field[8];
  pdvexlon::fit_text("ab\0c"s, field, sizeof field);
  EXPECT_EQ(std::string(field, sizeof field), "ab c\0\0\0\0"s);
  // Three 3-byte characters into 8 bytes: two fit in the 7 usable bytes.
  pdvexlon::fit_text("\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86", field, sizeof field);
  EXPECT_EQ(std::string(field, sizeof field), "\xe3\x81\x82\xe3\x81\x84\0\0"s);
  pdvexlon::fit_text("1234567890", field, sizeof field);
  EXPECT_EQ(std::string(field, sizeof field), "1234567\0"s);
}

TEST(ThreadLastError, EachThreadHasItsOwnSlot) {
  pdvexlon::set_last_error("main thread's failure");
  std::string seen_on_other = "unset";
  std::thread other([&] { seen_on_other = pdvexlon_last_error(nullptr); });
  other.join();
  EXPECT_EQ(seen_on_other, "");
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "main thread's failure");
  pdvexlon::clear_last_error();
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");
}

TEST(DialogEventJson, AddsRequestIdAndButtons) {
  struct Case {
    const char* name;
    const char* request;
    uint64_t fallback;
    const char* event;  // null: no event
  };
  const Case cases[] = {
      {"error dialog: Stop first", R"({"cancel_label":"Continue","confirm_label":"Stop","kind":"confirm","token":7})",
       1,
       R"({"buttons":["Stop","Continue"],"cancel_label":"Continue","confirm_label":"Stop","kind":"confirm","request_id":7,"token":7})"},
      {"confirm with empty labels", R"({"cancel_label":"","confirm_label":"","kind":"confirm","token":3})", 0,
       R"({"buttons":["",""],"cancel_label":"","confirm_label":"","kind":"confirm","request_id":3,"token":3})"},
      {"confirm without labels", R"({"kind":"confirm","token":3})", 0,
       R"({"buttons":["OK","Cancel"],"kind":"confirm","request_id":3,"token":3})"},
      {"message with a label", R"({"cancel_label":"","confirm_label":"OK","kind":"message","token":2})", 0,
       R"({"buttons":["OK"],"cancel_label":"","confirm_label":"OK","kind":"message","request_id":2,"token":2})"},
      {"message without a label", R"({"kind":"message","token":2})", 0,
       R"({"kind":"message","request_id":2,"token":2})"},
      {"label that is not a string counts as absent", R"({"confirm_label":5,"kind":"confirm"})", 9,
       R"({"buttons":["OK","Cancel"],"confirm_label":5,"kind":"confirm","request_id":9})"},
      {"negative token: the fallback", R"({"token":-4})", 11, R"({"request_id":11,"token":-4})"},
      {"existing buttons and request id", R"({"buttons":[],"request_id":"x","token":5})", 0,
       R"({"buttons":[],"request_id":5,"token":5})"},
      {"not an object", R"([1,2])", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto event = pdvexlon::dialog_event_json(c.fallback, nlohmann::json::parse(c.request));
    if (!c.event) {
      EXPECT_FALSE(event.has_value());
      continue;
    }
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, c.event);
  }
}

TEST(PathListContains, ComparesWholeComponents) {
  const std::vector<std::filesystem::path> list = {"/fonts/a", "/fonts//b/"};
  EXPECT_TRUE(pdvexlon::path_list_contains("/fonts/a/", list));
  EXPECT_TRUE(pdvexlon::path_list_contains("/fonts//a", list));
  EXPECT_TRUE(pdvexlon::path_list_contains("/fonts/b", list));
  EXPECT_FALSE(pdvexlon::path_list_contains("/fonts/A", list));
  EXPECT_FALSE(pdvexlon::path_list_contains("/fonts/ab", list));
  EXPECT_FALSE(pdvexlon::path_list_contains("/fonts", list));
}

}  // namespace

}  // namespace conventions_test
