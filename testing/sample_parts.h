// The pictures of the bundled parts sample, shared by the tool that builds
// its game folder and the tests that play it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The sample's screen size; its background fills it.
constexpr int32_t kPartsSampleWidth = 160;
constexpr int32_t kPartsSampleHeight = 120;
// The name the sample's CG archive takes in its game folder.
inline constexpr const char* kPartsSampleArchive = "partsCG.afa";
// Where the sample's button lies on the screen once the title has settled.
constexpr int32_t kPartsSampleButtonX = 56, kPartsSampleButtonY = 80;
constexpr int32_t kPartsSampleButtonWidth = 48, kPartsSampleButtonHeight = 20;

// The CG archive, all QNT: an opaque 160 x 120 background "bg", a 96 x 28
// title plate "title" with soft corners, and the three looks of a 48 x 20
// button: "button" (normal), "button_on" (under the pointer) and
// "button_down" (pressed).
std::vector<uint8_t> parts_sample_archive();

// The same pictures as RGBA bytes, in archive order.
struct SamplePicture {
  std::string name;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
std::vector<SamplePicture> parts_sample_pictures();

}  // namespace testing_support
