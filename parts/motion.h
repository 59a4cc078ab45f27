// Motions: animations of part properties, and whole-screen vibrations, on a
// clock that only the script moves.
//
// Lists stay sorted by begin time (sounds by time) and a new entry goes after
// every entry with the same or an earlier time, so motions of one kind that
// have begun apply in queue order and the latest-beginning one decides. The
// motion end time only grows until the clock reaches it; then every motion
// and sound is dropped and the clock stops. Vibrations draw their offsets
// from the engine's own random generator, so two engines never share one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "assets/asset_manager.h"
#include "core/mt19937.h"
#include "parts/engine.h"

namespace parts {

// What plays a motion's sound; the library layer hands its sound player in.
class MotionSoundPlayer {
 public:
  virtual ~MotionSoundPlayer() = default;
  virtual void play_sound(int32_t number) = 0;
};

// The one parser of curve names: case, white space, '-' and '_' do not
// matter; an unknown name is linear.
EasingCurve easing_curve_from_name(std::string_view utf8_name);
// The eased progress in single precision; a curve outside the list is linear.
float ease(EasingCurve curve, float p);
// The linear progress of a motion at t, clamped to 0..1.
float motion_progress(const Motion& m, int32_t t);

int32_t motion_int_at(const Motion& m, int32_t t);
float motion_float_at(const Motion& m, int32_t t);
Color motion_color_at(const Motion& m, int32_t t);
std::pair<int32_t, int32_t> motion_point_at(const Motion& m, int32_t t);
std::pair<int32_t, int32_t> vibration_at(const Motion& m, int32_t t, core::Mt19937& random);

// Queueing.
// Puts the motion after every motion that begins no later, raising `end_time`
// to its end time.
// The motions one part, the whole screen or the sound list keeps queued; a
// further one is dropped.
inline constexpr std::size_t kMaxQueuedMotions = 65536;
void insert_motion_by_begin_time(std::vector<Motion>& list, int32_t& end_time, Motion m);
void queue_motion(PartsEngineState& e, int32_t n, Motion m);
void queue_whole_motion(PartsEngineState& e, Motion m);
void add_motion_pos(PartsEngineState& e, int32_t n, int32_t bx, int32_t by, int32_t ex, int32_t ey, int32_t begin,
                    int32_t end, std::string_view curve = {});
void add_motion_alpha(PartsEngineState& e, int32_t n, int32_t from, int32_t to, int32_t begin, int32_t end,
                      std::string_view curve = {});
void add_motion_cg(PartsEngineState& e, int32_t n, int32_t cg, int32_t count, int32_t begin, int32_t end,
                   std::string_view curve = {});
void add_motion_cg_name(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t number,
                        int32_t count, int32_t begin, int32_t end, std::string_view curve = {});
void add_motion_cg_termination(PartsEngineState& e, int32_t n, int32_t time);
void add_motion_hgauge_rate(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve,
                            float begin_num, float begin_den, float end_num, float end_den);
void add_motion_vgauge_rate(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve,
                            float begin_num, float begin_den, float end_num, float end_den);
void add_motion_numeral_number(PartsEngineState& e, int32_t n, int32_t from, int32_t to, int32_t begin, int32_t end,
                               std::string_view curve = {});
void add_motion_mag_x(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                      float to);
void add_motion_mag_y(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                      float to);
// Angles in degrees; the motion keeps radians.
void add_motion_rotate_x(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                         float to);
void add_motion_rotate_y(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                         float to);
void add_motion_rotate_z(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                         float to);
void add_motion_vibration_size(PartsEngineState& e, int32_t n, int32_t width, int32_t height, int32_t begin,
                               int32_t end);
void add_whole_motion_vibration_size(PartsEngineState& e, int32_t width, int32_t height, int32_t begin, int32_t end);
void add_motion_sound(PartsEngineState& e, int32_t sound, int32_t time);

// The clock.
void begin_motion(PartsEngineState& e);
void end_motion(PartsEngineState& e);
void pause_motion(PartsEngineState& e, bool paused);
void set_motion_time(PartsEngineState& e, int32_t t, MotionSoundPlayer* sounds = nullptr,
                     const assets::AssetManager* assets = nullptr);
void update_motion_time(PartsEngineState& e, int32_t delta, bool skip, MotionSoundPlayer* sounds = nullptr,
                        const assets::AssetManager* assets = nullptr);
void seek_end_motion(PartsEngineState& e, MotionSoundPlayer* sounds = nullptr,
                     const assets::AssetManager* assets = nullptr);
int32_t set_speedup_rate(PartsEngineState& e, int32_t rate);
bool is_speedup_enabled(const PartsEngineState& e, int32_t n);

// Application.
void apply_motion(PartsEngineState& e, int32_t n, const Motion& m, int32_t t, const assets::AssetManager* assets);
void apply_whole_motions(PartsEngineState& e, int32_t t);
void set_screen_offset(PartsEngineState& e, int32_t x, int32_t y);

}  // namespace parts
