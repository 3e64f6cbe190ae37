/*
 * Translates output formats to words and back, and tells which sample rates Opus and MP3 accept.
 * FormatWord holds the only spelling: extensions are built from it and both parsers compare
 * against it, so a new format needs a word there and an entry in kFormats to be recognised.
 */
#include "output/output_format.h"

#include <array>

#include "common/dos_name_text.h"

namespace kmx2 {
namespace {

constexpr std::array<OutputFormat, 5> kFormats = {OutputFormat::kWav, OutputFormat::kFlac, OutputFormat::kOgg,
                                                  OutputFormat::kOpus, OutputFormat::kMp3};

}  // namespace

const char* FormatWord(OutputFormat f) {
  switch (f) {
    case OutputFormat::kFlac:
      return "flac";
    case OutputFormat::kOgg:
      return "ogg";
    case OutputFormat::kOpus:
      return "opus";
    case OutputFormat::kMp3:
      return "mp3";
    case OutputFormat::kWav:
      break;
  }
  // Reached for kWav and for a value outside the enum alike.
  return "wav";
}

std::optional<OutputFormat> FormatFromWord(const std::string& word) {
  const std::string upper = UpperCase(word);
  for (OutputFormat f : kFormats) {
    if (upper == UpperCase(FormatWord(f))) return f;
  }
  return std::nullopt;
}

std::optional<OutputFormat> FormatFromExtension(const std::string& extension) {
  // A lone "." is too short; ".Flac" goes on as "Flac" and matches in upper case.
  if (extension.size() < 2 || extension[0] != '.') return std::nullopt;
  return FormatFromWord(extension.substr(1));
}

std::string FormatExtension(OutputFormat f) { return std::string(".") + FormatWord(f); }

bool OpusTakesRate(int32_t sampleRate) {
  for (int32_t rate : {8000, 12000, 16000, 24000, 48000}) {
    if (sampleRate == rate) return true;
  }
  return false;
}

bool Mp3TakesRate(int32_t sampleRate) {
  for (int32_t rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    if (sampleRate == rate) return true;
  }
  return false;
}

}  // namespace kmx2
