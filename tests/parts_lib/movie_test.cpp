// The parts movie table: the stepped clock of a run without a host, the end
// of a movie, and the releases by state, by part, of all parts and at the
// module end; ReleaseAllWithoutSystem's list of removed parts.
#include <gtest/gtest.h>

#include <climits>

#include "audio/system.h"
#include "movie/mixer_streams.h"
#include "parts/engine.h"
#include "parts_fixture.h"
#include "tests/movie/ffmpeg_fixture.h"
#include "vm/heap.h"

namespace parts_lib_test {
namespace movie_test_file {

using libs::parts_lib::PartsMovie;

// A movie of 1.2 s with sound, made once by ffmpeg.
const char* kMovieArgs =
    "-f lavfi -i testsrc2=size=32x24:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.2 -c:v "
    "mpeg1video -g 6 -bf 2 -c:a mp2 -b:a 128k -ac 2 -f mpeg";

PartsMovie placeholder(bool playing) {
  PartsMovie m;
  m.playing = playing;
  return m;
}

std::size_t movie_count(PartsFixture& f) { return f.frame.lib->movies.size(); }

void add(PartsFixture& f, int32_t part, int32_t state, PartsMovie m) {
  f.with([&](hll::HllState& hs) { libs::parts_lib::add_parts_movie(hs, *f.frame.lib, part, state, std::move(m)); });
}

TEST(PartsMovies, HeadlessClockIsTheSumOfUpdateTimesWhateverTheMixerPulls) {
  if (!movie_test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  PartsFixture f;
  auto mixer = f.with([](hll::HllState& hs) { return hs.audio.mixer; });
  auto opened = movie::MoviePlayer::open_file(movie_test::make_stream("parts_movie.mpg", kMovieArgs).string(),
                                              std::make_shared<movie::MixerStreams>(mixer));
  ASSERT_TRUE(opened) << opened.error().message();
  PartsMovie m;
  m.player = std::move(*opened);
  ASSERT_TRUE(m.player.play());
  m.playing = true;
  add(f, 7, 1, std::move(m));
  ASSERT_TRUE(mixer->lock()->stream_in_use(0));
  std::vector<float> heard(2 * 256);
  auto update = [&](int32_t ms) {
    f.with([&](hll::HllState& hs) { libs::parts_lib::update_parts_movies(hs, *f.frame.lib, ms); });
    return f.frame.lib->movies.at({7, 1}).reported_time;
  };
  EXPECT_EQ(update(0), 0);
  for (int i = 0; i < 60; ++i) {
    update(16);
    // The sound is pulled between updates; its refills leave the clock alone.
    audio::pull_stereo(*mixer, heard);
  }
  EXPECT_EQ(update(0), 960);
  EXPECT_EQ(update(-5), 960);
  EXPECT_TRUE(f.frame.lib->movies.at({7, 1}).playing);

  // Run past the end: the entry stops playing and keeps its last reading.
  for (int i = 0; i < 400 && f.frame.lib->movies.at({7, 1}).playing; ++i) {
    update(40);
    for (int k = 0; k < 8; ++k) audio::pull_stereo(*mixer, heard);
  }
  EXPECT_FALSE(f.frame.lib->movies.at({7, 1}).playing);
  const int32_t last = update(0);
  EXPECT_EQ(update(1000), last);

  // Releasing the movie takes its sound out of the mixer.
  EXPECT_EQ(f.show("ReleaseParts", {I(7)}), "Void");
  EXPECT_EQ(movie_count(f), 0u);
  EXPECT_FALSE(mixer->lock()->stream_in_use(0));
}

TEST(PartsMovies, ReleasesByPartStateAndAll) {
  PartsFixture f;
  // An empty table updates without effect.
  f.with([&](hll::HllState& hs) { libs::parts_lib::update_parts_movies(hs, *f.frame.lib, 16); });
  for (int32_t state : {1, 2, 3}) add(f, 5, state, placeholder(true));
  add(f, INT_MIN, 1, placeholder(false));
  add(f, INT_MAX, 3, placeholder(false));
  add(f, 6, 2, placeholder(false));
  EXPECT_EQ(movie_count(f), 6u);
  // A placeholder is skipped by the update: it keeps its reading and flag.
  f.with([&](hll::HllState& hs) { libs::parts_lib::update_parts_movies(hs, *f.frame.lib, 16); });
  EXPECT_TRUE(f.frame.lib->movies.at({5, 2}).playing);
  EXPECT_EQ(f.frame.lib->movies.at({5, 2}).reported_time, 0);

  // Adding for a pair that has a movie replaces it.
  add(f, 6, 2, placeholder(true));
  EXPECT_EQ(movie_count(f), 6u);
  EXPECT_TRUE(f.frame.lib->movies.at({6, 2}).playing);

  // A release of a part with no part in the map still drops its movies.
  EXPECT_EQ(f.show("Release", {I(5)}), "Void");
  EXPECT_EQ(movie_count(f), 3u);
  EXPECT_EQ(f.show("ReleaseParts", {I(INT_MIN)}), "Void");
  EXPECT_EQ(movie_count(f), 2u);
  f.with([&](hll::HllState& hs) {
    EXPECT_TRUE(libs::parts_lib::release_parts_movie(hs, *f.frame.lib, INT_MAX, 3));
    EXPECT_FALSE(libs::parts_lib::release_parts_movie(hs, *f.frame.lib, INT_MAX, 3));
    EXPECT_FALSE(libs::parts_lib::release_parts_movie(hs, *f.frame.lib, 6, 1));
  });
  EXPECT_EQ(movie_count(f), 1u);

  // Without system parts the movies stay; all parts take them along.
  EXPECT_EQ(f.show("ReleaseAllPartsWithoutSystem"), "Void");
  EXPECT_EQ(movie_count(f), 1u);
  EXPECT_EQ(f.show("ReleaseAllParts"), "Void");
  EXPECT_EQ(movie_count(f), 0u);

  // So does the module end.
  add(f, 1, 1, placeholder(true));
  vm::HllContext ctx{*f.machine, f.host};
  ASSERT_TRUE((*f.lib.module_fini)(ctx));
  EXPECT_EQ(movie_count(f), 0u);
}

// A script int array in a new heap slot.
int32_t int_array(vm::Heap& heap, std::vector<int32_t> values) {
  auto page = heap.new_page_record();
  *page = vm::page::make_array(libs::parts_lib::kIntArrayType, -1, 1, values.size(), libs::parts_lib::kIntElementType);
  page->values = std::move(values);
  return vm::heap::alloc_page(heap, std::move(page));
}

std::vector<int32_t> values_of(vm::Heap& heap, int32_t slot) {
  const vm::Page* p = heap.live_page(slot);
  return p ? p->values : std::vector<int32_t>{99999};
}

TEST(PartsMovies, ReleaseAllWithoutSystemAppendsTheRemovedPartsInDrawOrder) {
  PartsFixture f;
  vm::Heap& heap = f.machine->heap;
  const int32_t slot = int_array(heap, {7});
  f.with([](hll::HllState& hs) {
    parts::get_or_create_part(hs.parts, 5);
    parts::get_or_create_part(hs.parts, 9);
  });
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{slot}}), "Void");
  EXPECT_EQ(values_of(heap, slot), (std::vector<int32_t>{7, 5, 9}));
  EXPECT_EQ(f.show("IsExist", {I(5)}), "Bool(false)");

  // Nothing removed: the array is untouched.
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{slot}}), "Void");
  EXPECT_EQ(values_of(heap, slot), (std::vector<int32_t>{7, 5, 9}));

  // A slot without a page gets a new int array.
  const int32_t empty = vm::heap::alloc_page(heap, nullptr);
  f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 3); });
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{empty}}), "Void");
  EXPECT_EQ(values_of(heap, empty), (std::vector<int32_t>{3}));

  // A bad argument fails after the release; a dead slot is named.
  f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 4); });
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {I(1)}), "VM error: expected heap-slot HLL arg, got Int(1)");
  EXPECT_EQ(f.show("IsExist", {I(4)}), "Bool(false)");
  f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 4); });
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{100000}}), "invalid page index: 100000");
  EXPECT_EQ(f.show("ReleaseAllWithoutSystem", {cell::Array{-1}}), "Void");
}

}  // namespace movie_test_file
}  // namespace parts_lib_test
