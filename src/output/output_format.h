#pragma once
// The kinds of file a render can end in: the WAV file itself, or the WAV
// samples encoded once they are normalised (FLAC, Ogg Vorbis, Opus, MP3).
#include <cstdint>
#include <optional>
#include <string>

namespace kmx2 {

enum class OutputFormat : uint8_t { kWav = 0, kFlac = 1, kOgg = 2, kOpus = 3, kMp3 = 4 };

// /QUALITY=n of the lossy formats: 0 to 10, higher is better.
constexpr int32_t kLowestQuality = 0;
constexpr int32_t kHighestQuality = 10;
constexpr int32_t kDefaultQuality = 5;

// "wav", "flac", "ogg", "opus", "mp3": the /FORMAT value and the extension
// without its dot.
const char* FormatWord(OutputFormat);
// The format a /FORMAT value (any case) or an extension (".flac", any case)
// names; nothing for anything else.
std::optional<OutputFormat> FormatFromWord(const std::string& word);
std::optional<OutputFormat> FormatFromExtension(const std::string& extension);
// ".wav", ".flac", ...
std::string FormatExtension(OutputFormat);

inline bool IsLossy(OutputFormat f) { return f == OutputFormat::kOgg || f == OutputFormat::kOpus || f == OutputFormat::kMp3; }

// The rates an Opus stream and an MP3 file can carry, and them as a text
// for a refusal. (libsndfile would say so too, but its MP3 encoder leaks
// what it set up when it refuses.)
bool OpusTakesRate(int32_t sampleRate);
bool Mp3TakesRate(int32_t sampleRate);
constexpr const char* kOpusRatesText = "8000, 12000, 16000, 24000 or 48000 Hz";
constexpr const char* kMp3RatesText = "8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000";

}  // namespace kmx2
