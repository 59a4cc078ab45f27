// Sound file decoding: the complete bytes of one file become SoundData. The
// format is recognised from the first bytes; WAV is read by our own RIFF
// reader, Ogg Opus by our own Ogg Opus logic over libopus, and everything else
// through the probed path (MP3 by mpg123, FLAC by libFLAC, Ogg Vorbis by
// vorbisfile). Nothing here logs, keeps state or holds a lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "audio/sound_data.h"

namespace audio::decoder {

using Bytes = std::span<const uint8_t>;

// The fixed labels of the decoding stages, the context of Decode errors.
inline constexpr const char* kProbeLabel = "probe";
inline constexpr const char* kOggOpusLabel = "ogg-opus";
inline constexpr const char* kWavLabel = "wav";
inline constexpr const char* kVorbisLabel = "ogg-vorbis";
inline constexpr const char* kTrackLabel = "track";
inline constexpr const char* kCodecLabel = "codec";
inline constexpr const char* kDemuxLabel = "demux";
inline constexpr const char* kPacketLabel = "decode";

// A decoded sound holds at most this many samples (a little over 46 minutes of
// 48 kHz stereo, 1 GiB of floats): well-compressed silence must not be able to
// grow into more memory than any game sound needs.
inline constexpr std::size_t kMaxDecodedSamples = std::size_t{1} << 28;

AudioResult<SoundRef> decode_sound(Bytes bytes);
bool is_ogg_opus(Bytes bytes);
AudioResult<SoundRef> decode_ogg_opus(Bytes bytes);
AudioResult<SoundRef> decode_wav(Bytes bytes);
// decode_wav of a whole file's bytes that the caller hands over: 16-bit
// samples are made the sound's in place, so the file is held once, as its
// samples, and never beside a copy of them. On a failure, and for the forms
// that cannot be converted in place, the bytes stay the caller's untouched.
AudioResult<SoundRef> decode_wav_file(std::vector<uint8_t>& file);
AudioResult<SoundRef> decode_ogg_vorbis(Bytes bytes);
// Any format the probed path knows; the hint ("wav", "mp3", "ogg", "flac" or a
// file extension) breaks ties where the first bytes say nothing.
AudioResult<SoundRef> decode_probed(Bytes bytes, std::string_view hint);

}  // namespace audio::decoder
