// Whole files: reads with and without a limit, prefix reads, and the atomic
// write with its temporary files.
#include "core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::span<const uint8_t> span_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(FileRead, WholeFilesPrefixesAndLimits) {
  TempDir tmp;
  tmp.write("five", "12345");
  tmp.write("empty", "");
  fs::create_directory(tmp.path() / "folder");
  std::string big(200000, 'b');  // longer than one read chunk
  tmp.write("big", big);
  struct Case {
    const char* label;
    const char* name;
    bool prefix;
    uint64_t limit;
    std::string want;   // the bytes read
    std::string error;  // when not empty: the message
  };
  const std::vector<Case> cases = {
      {"whole", "five", false, core::file::kNoLimit, "12345", ""},
      {"whole at the limit", "five", false, 5, "12345", ""},
      {"longer than the limit", "five", false, 4, "", "I/O error: File too large"},
      {"empty", "empty", false, core::file::kNoLimit, "", ""},
      {"missing", "nothing", false, core::file::kNoLimit, "", "I/O error: No such file or directory"},
      {"a folder", "folder", false, core::file::kNoLimit, "", "I/O error: Is a directory"},
      {"whole past one chunk", "big", false, core::file::kNoLimit, big, ""},
      {"prefix", "five", true, 3, "123", ""},
      {"prefix longer than the file", "five", true, 99, "12345", ""},
      {"prefix of nothing", "five", true, 0, "", ""},
      {"prefix past one chunk", "big", true, 70000, big.substr(0, 70000), ""},
      {"prefix of a missing file", "nothing", true, 3, "", "I/O error: No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto path = tmp.path() / c.name;
    auto r = c.prefix ? core::file::read_prefix(path, c.limit) : core::file::read_all(path, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.label << ": " << r.error().message();
      EXPECT_EQ(*r, bytes_of(c.want)) << c.label;
    } else {
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(r.error().message(), c.error) << c.label;
    }
  }
}

std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".pd-vexlon-")) out.push_back(e.path().filename().string());
  return out;
}

TEST(AtomicWrite, WritesWholeFilesAndCleansUpOnFailure) {
  TempDir tmp;
  std::string base = tmp.path().string();
  tmp.write("file", "x");
  fs::create_directory(base + "/folder_target");
  struct Case {
    const char* label;
    std::string path;
    std::string bytes;
    std::string error;  // empty: success
  };
  std::vector<Case> cases = {
      {"empty file", base + "/empty.bin", "", ""},
      {"replace", base + "/file", "new", ""},
      {"nested folders", base + "/a/b/c.txt", "deep", ""},
      {"empty path", "", "x", "I/O error: refusing to write to empty or disallowed path"},
      {"parent is a file", base + "/file/child", "x", "I/O error: "},
      {"target is a folder", base + "/folder_target", "x", "I/O error: "},
  };
  for (const auto& c : cases) {
    auto r = core::file::write_atomic(c.path, span_of(c.bytes));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.label << ": " << r.error().message();
      std::ifstream in(c.path, std::ios::binary);
      std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(got, c.bytes) << c.label;
    } else {
      ASSERT_FALSE(r) << c.label;
      EXPECT_TRUE(r.error().message().starts_with(c.error)) << c.label << ": " << r.error().message();
    }
  }
  EXPECT_TRUE(fs::is_directory(base + "/folder_target"));
  EXPECT_TRUE(temp_files(base).empty());
  EXPECT_TRUE(temp_files(base + "/a/b").empty());
}

TEST(AtomicWrite, TakenTemporaryNamesAreSkipped) {
  TempDir tmp;
  // Leftovers of this process under the next counter values.
  for (int n = 0; n < 300; ++n) tmp.write(fmt::format(".pd-vexlon-{}-{}.tmp", ::getpid(), n), "stale");
  auto target = tmp.path() / "t.dat";
  ASSERT_TRUE(core::file::write_atomic(target.string(), span_of("fresh")));
  EXPECT_EQ(testing_support::read_file(target), (std::vector<uint8_t>{'f', 'r', 'e', 's', 'h'}));
  EXPECT_EQ(temp_files(tmp.path()).size(), 300u);
}

TEST(AtomicWrite, BareNameGoesToTheCurrentFolder) {
  TempDir tmp;
  auto old = fs::current_path();
  fs::current_path(tmp.path());
  auto r = core::file::write_atomic("bare.txt", span_of("b"));
  fs::current_path(old);
  ASSERT_TRUE(r);
  EXPECT_TRUE(fs::exists(tmp.path() / "bare.txt"));
}

TEST(AtomicWrite, ReadOnlyFolderFailsBeforeCreatingAnything) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir tmp;
  fs::create_directory(tmp.path() / "ro");
  fs::permissions(tmp.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  auto r = core::file::write_atomic((tmp.path() / "ro/x").string(), span_of("x"));
  fs::permissions(tmp.path() / "ro", fs::perms::owner_all);
  EXPECT_FALSE(r);
  EXPECT_TRUE(fs::is_empty(tmp.path() / "ro"));
}

}  // namespace
