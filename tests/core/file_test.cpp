// Whole files: reads with and without a limit, prefix reads, files that are no
// regular files, folder creation within the host's limits, and the atomic
// write with its temporary files and the folders it made.
#include "core/file.h"
#include "core/short_quote.h"
#include "core/try.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace file_test {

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
    if (c.prefix) continue;
    // A whole file mapped gives the same bytes, or the same refusal, and
    // they stay readable while the mapping is held.
    auto mapped = core::file::map_all(path, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(mapped) << c.label << ": " << mapped.error().message();
      const core::file::HeldBytes held = std::move(*mapped);
      mapped = std::unexpected(core::CoreError::io("dropped"));
      EXPECT_EQ(std::vector<uint8_t>(held.bytes.begin(), held.bytes.end()), bytes_of(c.want)) << c.label;
    } else {
      ASSERT_FALSE(mapped) << c.label;
      EXPECT_EQ(mapped.error().message(), c.error) << c.label;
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

std::string text_of(const fs::path& path);

// A streamed write appends its pieces and may overwrite what it wrote (a
// header known at the end); a fill that fails, writes past what it wrote or
// goes on after its run's gate was closed leaves the old file and no
// temporary file behind.
TEST(AtomicWrite, StreamedWritesAreWholeOrNothing) {
  TempDir tmp;
  tmp.write("old.dat", "old");
  const std::string target = (tmp.path() / "old.dat").string();
  // Pieces of every size around a power of two, as a compressor hands them
  // over, then the header overwritten.
  std::string want = "HEAD";
  for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u}) want += std::string(n, static_cast<char>('a' + n % 26));
  auto streamed = core::file::write_atomic_streamed(target, [](core::file::StreamedFile& f) -> core::CoreResult<void> {
    TRY(f.append(span_of("HEAD")));
    for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u})
      TRY(f.append(span_of(std::string(n, static_cast<char>('a' + n % 26)))));
    EXPECT_EQ(f.size(), 4u + 1 + 4095 + 4096 + 4097);
    return f.write_at(1, span_of("ea"));
  });
  ASSERT_TRUE(streamed) << streamed.error().message();
  want.replace(1, 2, "ea");
  EXPECT_EQ(text_of(target), want);

  const std::vector<std::pair<const char*, std::function<core::CoreResult<void>(core::file::StreamedFile&)>>> fails = {
      {"a fill that fails",
       [](core::file::StreamedFile& f) -> core::CoreResult<void> {
         TRY(f.append(span_of("partial")));
         return std::unexpected(core::CoreError::io("stopped"));
       }},
      {"an overwrite past the end",
       [](core::file::StreamedFile& f) -> core::CoreResult<void> {
         TRY(f.append(span_of("ab")));
         return f.write_at(1, span_of("xy"));
       }},
  };
  for (const auto& [label, fill] : fails) {
    tmp.write("old.dat", "old");
    EXPECT_FALSE(core::file::write_atomic_streamed(target, fill)) << label;
    EXPECT_EQ(text_of(target), "old") << label;
    EXPECT_TRUE(temp_files(tmp.path().string()).empty()) << label;
  }
  // The run's gate closed while the file is filled stops the next piece.
  auto gate = std::make_shared<core::file::WriteGate>();
  const core::file::WriteGateScope scope(gate);
  int pieces = 0;
  auto closed = core::file::write_atomic_streamed(target, [&](core::file::StreamedFile& f) -> core::CoreResult<void> {
    TRY(f.append(span_of("one")));
    ++pieces;
    // A close that does not wait for this step still refuses its next one.
    EXPECT_FALSE(gate->close(std::chrono::milliseconds(0)));
    TRY(f.append(span_of("two")));
    ++pieces;
    return {};
  });
  ASSERT_FALSE(closed);
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(text_of(target), "old");
  EXPECT_TRUE(temp_files(tmp.path().string()).empty());
}

// The file takes 0666 and the folders made for it 0777, less the process's
// file-creation mask.
TEST(AtomicWrite, FilesAndFoldersTakeTheCreationMask) {
  TempDir tmp;
  const mode_t old_mask = ::umask(027);
  auto r = core::file::write_atomic((tmp.path() / "new/f.dat").string(), span_of("x"));
  ::umask(old_mask);
  ASSERT_TRUE(r) << r.error().message();
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / "new/f.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((tmp.path() / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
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

TEST(FileRead, NamedPipesAndDevicesAreRefusedWithoutWaiting) {
  TempDir tmp;
  const auto fifo = tmp.path() / "data.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, tmp.path() / "link.txt");
  // A read that waited on the pipe would hang for good: the reads run in a
  // child that an alarm ends, and every one must answer at once.
  const auto outcome = testing_support::run_in_child(20, [&] {
    const std::string missing = "I/O error: No such file or directory";
    int failures = 0;
    for (const fs::path& p : {fifo, tmp.path() / "link.txt", fs::path("/dev/zero")}) {
      auto whole = core::file::read_all(p, 1024);
      auto prefix = core::file::read_prefix(p, 4);
      auto opened = core::file::ReadFile::open(p);
      failures += whole || whole.error().message() != missing;
      failures += prefix || prefix.error().message() != missing;
      failures += opened.has_value();
    }
    return failures;
  });
  ASSERT_TRUE(outcome.exit_code.has_value()) << "a read waited on the named pipe";
  EXPECT_EQ(*outcome.exit_code, 0);
}

TEST(FileRead, SparseFileAboveTheLimitIsRefusedBeforeItIsRead) {
  TempDir tmp;
  const auto path = tmp.path() / "huge.txt";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, off_t{3} << 30) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "the file system takes no sparse file of 3 GiB";
  }
  const auto outcome = testing_support::run_in_child(20, [&] {
    auto r = core::file::read_all(path, uint64_t{64} << 20);
    return !r && r.error().message() == "I/O error: File too large" ? 0 : 1;
  });
  ASSERT_TRUE(outcome.exit_code.has_value());
  EXPECT_EQ(*outcome.exit_code, 0);
  EXPECT_LT(outcome.peak_growth_kib, 16L * 1024);
  // Below the limit the size is still read through.
  auto opened = core::file::ReadFile::open(path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), uint64_t{3} << 30);
}

// A file held whole is read into memory up to the bound and mapped past it:
// one rewritten in place afterwards (same length, other bytes) still shows
// its old bytes when it was read and the new ones when it is mapped. Past
// the largest size nothing is held, and both forms give the file's bytes.
TEST(FileRead, HeldFilesAreReadUpToTheBoundAndMappedPastIt) {
  TempDir tmp;
  constexpr uint64_t kBound = 70000;  // past one read chunk
  struct Case {
    const char* label;
    uint64_t size;
    uint64_t max;
    bool mapped;
    std::string error;
  };
  const Case cases[] = {
      {"one below the bound", kBound - 1, core::file::kNoLimit, false, ""},
      {"at the bound", kBound, core::file::kNoLimit, false, ""},
      {"one past it", kBound + 1, core::file::kNoLimit, true, ""},
      {"past the largest while read", kBound, kBound - 1, false, "I/O error: File too large"},
      {"past the largest while mapped", kBound + 1, kBound, true, "I/O error: File too large"},
      {"empty", 0, core::file::kNoLimit, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string old_bytes(c.size, 'o'), new_bytes(c.size, 'n');
    const auto path = tmp.write("held", old_bytes);
    auto held = core::file::hold_all(path, kBound, c.max);
    if (!c.error.empty()) {
      ASSERT_FALSE(held);
      EXPECT_EQ(held.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(held) << held.error().message();
    ASSERT_EQ(held->size(), c.size);
    // Rewritten in place: the same file, its bytes overwritten.
    {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, new_bytes.data(), new_bytes.size(), 0), static_cast<ssize_t>(new_bytes.size()));
      ::close(fd);
    }
    const std::string seen(reinterpret_cast<const char*>(held->data()), held->size());
    EXPECT_EQ(seen, c.mapped ? new_bytes : old_bytes);
  }
}

// The size at opening is a hint only: a file that grows after it was opened
// is held whole up to the bound (its pages made larger as it is read) and
// refused as too large past it.
TEST(FileRead, AFileGrownSinceItWasOpenedIsHeldWholeUpToTheBound) {
  TempDir tmp;
  constexpr uint64_t kBound = 70000;
  struct Case {
    const char* label;
    std::size_t grown_to;
    bool refused;
  };
  const Case cases[] = {
      {"grown a little", 11, false},
      {"grown over several doublings", 50000, false},
      {"grown to the bound", kBound, false},
      {"grown one past the bound", kBound + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes(c.grown_to, 'g');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const auto path = tmp.write("growing", bytes.substr(0, 10));
    auto file = core::file::ReadFile::open(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 10u);
    {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
      ::close(fd);
    }
    auto held = file->hold(kBound, core::file::kNoLimit);
    if (c.refused) {
      ASSERT_FALSE(held);
      EXPECT_EQ(held.error().message(), "I/O error: File too large");
      continue;
    }
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held->data()), held->size()), bytes);
  }
}

// How many folders lie under `dir`, at any depth.
std::size_t folders_under(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_directory()) ++n;
  return n;
}

TEST(Folders, PathsPastTheHostLimitsMakeNothing) {
  TempDir tmp;
  const std::string base = tmp.path().string();
  std::string deep = base;
  for (int i = 0; i < 3000; ++i) deep += "/a";
  std::string many = base;
  for (std::size_t i = 0; i <= core::file::kMaxFolderDepth; ++i) many += "/a";
  struct Case {
    const char* label;
    std::string path;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"3,000 levels", deep, false},
      {"one folder too many", many, false},
      {"a name of 256 bytes", base + "/" + std::string(256, 'n') + "/x", false},
      {"a name of 255 bytes", base + "/" + std::string(255, 'n') + "/x", true},
      {"a plain path", base + "/saves/slot1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::file::fits_host_limits(c.path), c.fits) << c.label;
    std::vector<std::string> made;
    auto r = core::file::create_folders(c.path, &made);
    EXPECT_EQ(r.has_value(), c.fits) << c.label;
    if (!c.fits) {
      // The error names a path past the longest a host takes by its start.
      const std::size_t shown = std::min(c.path.size(), core::kQuotedPathBytes);
      const std::string quoted =
          c.path.substr(0, shown) +
          (shown < c.path.size() ? "... (" + std::to_string(c.path.size() - shown) + " more bytes)" : "");
      EXPECT_EQ(r.error().message(), "I/O error: " + quoted + ": File name too long") << c.label;
      EXPECT_EQ(folders_under(tmp.path()), 0u) << c.label;
      EXPECT_TRUE(made.empty()) << c.label;
    } else {
      EXPECT_EQ(made.size(), 2u) << c.label;
      core::file::remove_made_folders(made);
      EXPECT_EQ(folders_under(tmp.path()), 0u) << c.label;
    }
  }
}

TEST(AtomicWrite, AFailedWriteTakesAwayTheFoldersItMade) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "kept");
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The write is cut short as on a full disk.
  auto r = core::file::write_atomic((tmp.path() / "kept/new1/new2/f.dat").string(), span_of(std::string(64, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "kept"));
  EXPECT_EQ(folders_under(tmp.path()), 1u);
  // A name past the host's limit is refused before anything is made.
  EXPECT_FALSE(core::file::write_atomic((tmp.path() / "n1" / std::string(300, 'f')).string(), span_of("x")));
  EXPECT_EQ(folders_under(tmp.path()), 1u);
}

std::string text_of(const fs::path& path) {
  const std::vector<uint8_t> bytes = testing_support::read_file(path);
  return {bytes.begin(), bytes.end()};
}

// Every step that changes the disk asks the gate bound to its thread: once the
// run's gate is closed nothing is made, written, renamed or removed, and the
// refused step leaves nothing behind; a thread without a gate, or bound to
// another run's open gate, writes as before.
// A copy keeps the source's bytes whole, over many blocks too, replacing the
// target; a missing source, a folder or a pipe is refused and leaves nothing.
TEST(AtomicWrite, CopiesKeepTheWholeFile) {
  TempDir tmp;
  const std::string base = tmp.path().string();
  std::string big(300'001, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  tmp.write("big", big);
  tmp.write("small", "ab");
  tmp.write("old", "old target");
  fs::create_directory(base + "/folder");
  ASSERT_EQ(::mkfifo((base + "/pipe").c_str(), 0600), 0);
  struct Case {
    const char* label;
    std::string source, target;
    std::optional<std::string> want;  // none: refused
  };
  const Case cases[] = {
      {"many blocks", base + "/big", base + "/copies/big", big},
      {"over an old file", base + "/small", base + "/old", std::string("ab")},
      {"a missing source", base + "/none", base + "/copies/none", std::nullopt},
      {"a folder", base + "/folder", base + "/copies/folder", std::nullopt},
      {"a pipe", base + "/pipe", base + "/copies/pipe", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = core::file::copy_atomic(c.source, c.target);
    EXPECT_EQ(r.has_value(), c.want.has_value()) << c.label;
    if (c.want) {
      EXPECT_EQ(text_of(c.target), *c.want) << c.label;
    } else {
      EXPECT_FALSE(fs::exists(c.target)) << c.label;
    }
  }
  EXPECT_TRUE(temp_files(base).empty());
  EXPECT_TRUE(temp_files(base + "/copies").empty());
}

// A file given in pieces is the pieces one after the other, an empty piece
// or none at all included; a write that fails leaves the old file and no
// temporary one.
TEST(AtomicWrite, PiecesAreWrittenOneAfterTheOther) {
  TempDir tmp;
  const std::string base = tmp.path().string();
  const std::span<const uint8_t> three[] = {span_of("ab"), span_of(""), span_of("cde")};
  ASSERT_TRUE(core::file::write_atomic(base + "/three.bin", three));
  EXPECT_EQ(text_of(tmp.path() / "three.bin"), "abcde");
  ASSERT_TRUE(core::file::write_atomic(base + "/three.bin", std::span<const std::span<const uint8_t>>()));
  EXPECT_EQ(text_of(tmp.path() / "three.bin"), "");
  fs::create_directory(base + "/folder_target");
  EXPECT_FALSE(core::file::write_atomic(base + "/folder_target", three));
  EXPECT_TRUE(fs::is_directory(base + "/folder_target"));
  EXPECT_TRUE(temp_files(base).empty());
}

TEST(WriteGate, AClosedGateRefusesEveryWriteStepOfItsRun) {
  TempDir tmp;
  tmp.write("old.dat", "old");
  const std::string base = tmp.path().string();
  struct Case {
    const char* label;
    std::function<bool()> step;
    const char* left;  // a path the step would make or keep ("" none)
  };
  const std::vector<Case> cases = {
      {"a whole-file write", [&] { return core::file::write_atomic(base + "/new/f.dat", span_of("x")).has_value(); },
       "new"},
      {"a write over an old file",
       [&] { return core::file::write_atomic(base + "/old.dat", span_of("x")).has_value(); }, ""},
      {"folders", [&] { return core::file::create_folders(base + "/a/b").has_value(); }, "a"},
      {"a removal", [&] { return core::file::remove_file(base + "/old.dat"); }, ""},
      {"a copy", [&] { return core::file::copy_atomic(base + "/old.dat", base + "/kept/old.bak").has_value(); },
       "kept"},
      {"a streamed write",
       [&] {
         return core::file::write_atomic_streamed(base + "/streamed/f.dat",
                                                  [](core::file::StreamedFile& f) { return f.append(span_of("x")); })
             .has_value();
       },
       "streamed"},
      {"a write in pieces",
       [&] {
         const std::span<const uint8_t> pieces[] = {span_of("x"), span_of("y")};
         return core::file::write_atomic(base + "/pieces/f.dat", pieces).has_value();
       },
       "pieces"},
  };
  auto closed = std::make_shared<core::file::WriteGate>();
  EXPECT_TRUE(closed->close(std::chrono::milliseconds(0)));
  for (const auto& c : cases) {
    {
      const core::file::WriteGateScope scope(closed);
      EXPECT_FALSE(c.step()) << c.label;
    }
    if (*c.left) {
      EXPECT_FALSE(fs::exists(tmp.path() / c.left)) << c.label;
    }
    EXPECT_EQ(text_of(tmp.path() / "old.dat"), "old") << c.label;
    EXPECT_EQ(folders_under(tmp.path()), 0u) << c.label;
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1) << c.label;
  }
  // Another run's gate stays open; the innermost scope wins.
  const core::file::WriteGateScope outer(closed);
  {
    const core::file::WriteGateScope inner(std::make_shared<core::file::WriteGate>());
    EXPECT_TRUE(core::file::write_atomic(base + "/open.dat", span_of("y")));
  }
  EXPECT_FALSE(core::file::write_atomic(base + "/after.dat", span_of("z")));
  EXPECT_EQ(text_of(tmp.path() / "open.dat"), "y");
  EXPECT_FALSE(fs::exists(tmp.path() / "after.dat"));
}

// A close waits for a step under way on the run's thread, up to its bound,
// and the step that saw the gate open finishes; the next one is refused.
TEST(WriteGate, CloseWaitsForAStepUnderWayOnAnotherThread) {
  TempDir tmp;
  auto gate = std::make_shared<core::file::WriteGate>();
  std::promise<void> holding;
  std::promise<void> go_on;
  auto run = std::async(std::launch::async, [&] {
    const core::file::WriteGateScope scope(gate);
    bool first = false;
    {
      const core::file::GateHold hold;
      first = hold.open();
      holding.set_value();
      go_on.get_future().wait();
    }
    const bool second = core::file::write_atomic((tmp.path() / "late.dat").string(), span_of("x")).has_value();
    return std::pair{first, second};
  });
  holding.get_future().wait();
  EXPECT_FALSE(gate->close(std::chrono::milliseconds(20))) << "a step is still under way";
  EXPECT_TRUE(gate->is_closed());
  go_on.set_value();
  const auto [first, second] = run.get();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_TRUE(gate->close(std::chrono::milliseconds(0)));
  EXPECT_FALSE(fs::exists(tmp.path() / "late.dat"));
}

}  // namespace

}  // namespace file_test
