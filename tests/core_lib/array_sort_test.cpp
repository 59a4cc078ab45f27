// The value sorts and Unique against a plain transcription of their defining
// algorithms (insertion sort by the element order; first-occurrence scan), on
// random arrays with equal keys, NaNs and both zeros.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "lib_fixture.h"

namespace core_lib_test {
namespace array_sort_test {

// The defining insertion sort: move each element towards the front while it
// orders strictly before its neighbour.
template <typename T, typename Less>
std::vector<T> insertion_sort(std::vector<T> v, Less less) {
  for (std::size_t p = 1; p < v.size(); ++p)
    for (std::size_t k = p; k > 0 && less(v[k], v[k - 1]); --k) std::swap(v[k], v[k - 1]);
  return v;
}

std::vector<int32_t> bits(const std::vector<float>& v) {
  std::vector<int32_t> out;
  for (float f : v) out.push_back(std::bit_cast<int32_t>(f));
  return out;
}

TEST(ArraySort, MatchesTheInsertionSortOnRandomArrays) {
  std::mt19937 rng(7);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int round = 0; round < 60; ++round) {
    const int n = static_cast<int>(rng() % 40);
    LibFixture f(libs::core_lib::register_array_library());
    // Integers with many equal keys.
    std::vector<int32_t> iv;
    for (int i = 0; i < n; ++i) iv.push_back(static_cast<int32_t>(rng() % 7) - 3);
    // Floats with NaNs, both zeros and equal values; compared by bits, so a
    // -0 swapped with a +0 would show.
    std::vector<float> fv;
    for (int i = 0; i < n; ++i) {
      switch (rng() % 6) {
        case 0: fv.push_back(nan); break;
        case 1: fv.push_back(-0.0f); break;
        case 2: fv.push_back(0.0f); break;
        default: fv.push_back(static_cast<float>(static_cast<int>(rng() % 5) - 2)); break;
      }
    }
    // Strings with prefixes and high bytes.
    const char* pool[] = {"", "a", "ab", "b", "B", "\xff", "ab"};
    std::vector<std::string> sv;
    for (int i = 0; i < n; ++i) sv.emplace_back(pool[rng() % 7]);

    for (bool desc : {false, true}) {
      SCOPED_TRACE(testing::Message() << "round " << round << (desc ? " desc" : " asc"));
      const char* fn = desc ? "DescSort" : "AscSort";
      auto order = [desc](auto lt) {
        return [=](const auto& a, const auto& b) { return desc ? lt(b, a) : lt(a, b); };
      };
      const int32_t is = f.ints(iv);
      ASSERT_TRUE(f.call(fn, {cell::Array{is}}).has_value());
      EXPECT_EQ(f.words(is), insertion_sort(iv, order([](int32_t a, int32_t b) { return a < b; })));

      const int32_t fs = f.floats(fv);
      ASSERT_TRUE(f.call(fn, {cell::Array{fs}}).has_value());
      EXPECT_EQ(f.words(fs), bits(insertion_sort(fv, order([](float a, float b) { return a < b; }))));

      const int32_t ss = f.strings(sv);
      ASSERT_TRUE(f.call(fn, {cell::Array{ss}}).has_value());
      EXPECT_EQ(f.texts(ss), insertion_sort(sv, order([](const std::string& a, const std::string& b) {
                  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                  });
                })));
    }
  }
}

TEST(ArraySort, UniqueMatchesTheFirstOccurrenceScan) {
  std::mt19937 rng(11);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int round = 0; round < 40; ++round) {
    const int n = static_cast<int>(rng() % 30);
    LibFixture f(libs::core_lib::register_array_library());
    std::vector<float> fv;
    for (int i = 0; i < n; ++i) {
      const unsigned k = rng() % 5;
      fv.push_back(k == 0 ? nan : k == 1 ? -0.0f : k == 2 ? 0.0f : static_cast<float>(rng() % 3));
    }
    // The scan: a NaN is always kept, the zeros are one value, others by bits.
    std::vector<int32_t> expect;
    for (std::size_t i = 0; i < fv.size(); ++i) {
      bool dup = false;
      for (std::size_t j = 0; j < i && !std::isnan(fv[i]); ++j)
        dup = dup || (fv[j] == fv[i] && (fv[i] == 0.0f || std::bit_cast<int32_t>(fv[j]) == std::bit_cast<int32_t>(fv[i])));
      if (!dup) expect.push_back(std::bit_cast<int32_t>(fv[i]));
    }
    const int32_t fs = f.floats(fv);
    ASSERT_TRUE(f.call("Unique", {cell::Array{fs}}).has_value());
    EXPECT_EQ(f.words(fs), expect) << round;
  }
  LibFixture f(libs::core_lib::register_array_library());
  const int32_t z = f.floats({0.0f, -0.0f, nan, nan});
  ASSERT_TRUE(f.call("Unique", {cell::Array{z}}).has_value());
  EXPECT_EQ(f.words(z).size(), 3u);
  EXPECT_EQ(f.words(z)[0], 0);
}

}  // namespace array_sort_test
}  // namespace core_lib_test
