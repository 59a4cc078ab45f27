// Format recognition and the probed decoding path.
#include "audio/decoder.h"

#include <cstring>

#include "audio/decoder_detail.h"

namespace audio::decoder {
namespace {

// Recognises a sound file by its leading bytes and hands it to the matching decoder. decode_sound
// tries the dedicated WAV and Opus readers where they apply and sends other data to decode_probed,
// which can also be called directly with a hint. The helpers check the length before they read.
bool starts_with(Bytes b, const char* magic, std::size_t at = 0) {
  std::size_t n = std::strlen(magic);
  return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

// An MPEG audio frame sync: eleven set bits.
bool mpeg_sync(Bytes b) { return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0; }

// The size of a leading ID3v2 tag (its header and, when flagged, its footer).
std::size_t id3_size(Bytes b) {
  if (!starts_with(b, "ID3") || b.size() < 10) return 0;
  std::size_t size = 0;
  // Each byte carries 7 bits, high first: 00 00 02 01 is 2 × 128 + 1 = 257, so the tag takes 267
  // bytes, or 277 with a footer.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (b[i] & 0x7F);
  return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

}  // namespace

AudioResult<SoundRef> decode_probed(Bytes bytes, std::string_view hint) {
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WAVE", 8)) return detail::decode_wav_with(bytes, kCodecLabel, true);
  std::size_t tag = id3_size(bytes);
  // FLAC may follow an ID3 tag, so this comes before a tag alone is taken for MP3; tag < size
  // keeps subspan inside the buffer.
  if (starts_with(bytes, "fLaC") || (tag > 0 && tag < bytes.size() && starts_with(bytes.subspan(tag), "fLaC")))
    return detail::decode_flac(bytes);
  if (starts_with(bytes, "OggS")) {
    if (is_ogg_opus(bytes)) return std::unexpected(AudioError::decode(kTrackLabel, "no supported audio track found"));
    return detail::decode_vorbis_with(bytes, kProbeLabel, kPacketLabel);
  }
  if (tag > 0 || mpeg_sync(bytes) || hint == "mp3") return detail::decode_mp3(bytes);
  return std::unexpected(AudioError::decode(kProbeLabel, "unrecognised audio format"));
}

AudioResult<SoundRef> decode_sound(Bytes bytes) {
  if (bytes.size() < 4) return std::unexpected(AudioError::decode(kProbeLabel, "audio buffer too short (< 4 bytes)"));
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && starts_with(bytes, "WAVE", 8)) {
    if (auto wav = decode_wav(bytes)) return wav;
    return decode_probed(bytes, "wav");
  }
  if (starts_with(bytes, "fLaC")) return decode_probed(bytes, "flac");
  if (starts_with(bytes, "OggS")) {
    // Opus is picked out first because decode_probed refuses it.
    if (is_ogg_opus(bytes)) return decode_ogg_opus(bytes);
    if (auto probed = decode_probed(bytes, "ogg")) return probed;
    // A second attempt, whose error replaces the first one when both fail.
    return decode_ogg_vorbis(bytes);
  }
  bool mp3 = starts_with(bytes, "ID3") || mpeg_sync(bytes);
  return decode_probed(bytes, mp3 ? "mp3" : "");
}

}  // namespace audio::decoder
