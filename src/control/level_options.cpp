/*
 * Turns the typed values of the level and track options into fields of LevelOptions and judges
 * whether they fit together. A reader that cannot use its value records a refusal instead of
 * stopping, so LevelRefusal has to be asked after the last option is read. Clashes between options
 * are looked for only there, which makes the order of the options irrelevant. Silenced later
 * merges the muted and soloed tracks into one list for the mixer.
 */
#include "control/level_options.h"

#include <cstddef>

#include "common/messages.h"
#include "control/command_line.h"

namespace kmx2 {
namespace {

// The texts of these options, kept together.
namespace texts {

std::string PeakRefused(const std::string& argument) {
  return Tr("Invalid peak level in \"%1\": give dB from 0 down to -20, at most one decimal, such as -1 or -0.5",
            {argument});
}

std::string TrackRefused(const std::string& argument, const std::string& entry) {
  return Tr("Invalid track \"%1\" in \"%2\": tracks are numbered 1 to 32", {entry, argument});
}

std::string NoTracks(const std::string& argument) {
  return Tr("\"%1\" names no track: give numbers 1 to 32 separated by \",\" or \";\" (ranges like 1-4 too)", {argument});
}

std::string MutedAndSoloed(int track) {
  return Tr("Track %1 is given both in /MUTE and in /SOLO", {std::to_string(track)});
}

std::string StemsWithSolo() {
  return Tr("\"/STEMS\" cannot go with \"/SOLO\": give the tracks wanted as \"/STEMS=tracks\" instead");
}

std::string NoMixWithoutStems() {
  return Tr("\"/NOMIX\" leaves out the mix only beside its stems: give \"/STEMS\" too");
}

}  // namespace texts

// Keeps the first refusal and drops later ones, so the user is told of the earliest bad value.
void Refuse(LevelOptions& levels, const std::string& text) {
  if (levels.refusal.empty()) levels.refusal = text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "-1", "-0.5", "0", "+0", "-20.0": a sign, one or two digits, and at most
// one decimal; -1 if the text is no such number.
int32_t ReadTenths(const std::string& text, bool& negative) {
  size_t i = 0;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int32_t whole = 0;
  size_t digits = 0;
  // Up to three digits are taken so that a number such as "100" fails the count below, while
  // `whole` stays far from overflow.
  while (i < text.size() && IsDigit(text[i]) && digits < 3) {
    whole = whole * 10 + (text[i++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 2) return -1;
  int32_t tenth = 0;
  if (i < text.size() && text[i] == '.') {
    if (++i == text.size() || !IsDigit(text[i])) return -1;
    tenth = text[i++] - '0';
  }
  if (i != text.size()) return -1;
  // The sign travels apart in `negative`: "-0.5" gives 5 with `negative` true, which leaves -1
  // free to mean failure.
  return whole * 10 + tenth;
}

// Entries separated by "," or ";", each a track from 1 to 32 (decimal or "$"
// and hexadecimal digits, as every number of the command line) or a range
// of them ("1-4"), as the other track lists take them.
void ReadTrackList(LevelOptions& levels, std::array<bool, 32>& tracks, const std::string& argument,
                   const std::string& value) {
  if (value.empty()) {
    Refuse(levels, texts::NoTracks(argument));
    return;
  }
  ForEachListEntry(value, [&](const std::string& entry) {
    const std::optional<TrackRange> range = ReadTrackRange(entry);
    if (!range) {
      Refuse(levels, texts::TrackRefused(argument, entry));
      return false;
    }
    // Tracks count from 1 and the array from 0, so "1-4" sets indexes 0 to 3. Entries only ever
    // set a flag: repeats do no harm, and a second list adds to the first.
    for (int track = range->first; track <= range->last; ++track) tracks[static_cast<size_t>(track - 1)] = true;
    return true;
  });
}

}  // namespace

std::array<bool, 32> LevelOptions::Silenced() const {
  std::array<bool, 32> silenced{};
  // With /SOLO=3 alone, every index but 2 comes out true; without /SOLO only the muted tracks do.
  for (size_t i = 0; i < silenced.size(); ++i) silenced[i] = muted[i] || (soloGiven && !soloed[i]);
  return silenced;
}

bool LevelOptions::AnySilenced() const {
  for (bool s : Silenced()) {
    if (s) return true;
  }
  return false;
}

void ReadPeakOption(LevelOptions& levels, const std::string& argument, const std::string& value) {
  bool negative = false;
  const int32_t tenths = ReadTenths(value, negative);
  // A level above full scale needs no minus sign, so "1" is refused while "0" and "+0" pass.
  // "-20.1" reads as 201 tenths and falls below the quietest level.
  if (tenths < 0 || (!negative && tenths != 0) || -tenths < kQuietestPeakTenths) {
    Refuse(levels, texts::PeakRefused(argument));
    return;
  }
  levels.peakTenths = -tenths;
}

void ReadMuteOption(LevelOptions& levels, const std::string& argument, const std::string& value) {
  ReadTrackList(levels, levels.muted, argument, value);
}

void ReadSoloOption(LevelOptions& levels, const std::string& argument, const std::string& value) {
  ReadTrackList(levels, levels.soloed, argument, value);
  levels.soloGiven = true;
}

void ReadStemsOption(LevelOptions& levels, const std::string& argument, const std::string& value) {
  ReadTrackList(levels, levels.stemTracks, argument, value);
  levels.stemsGiven = true;
}

// A refused value goes before any clash, since the fields it should have filled are incomplete. Of
// several tracks both muted and soloed, the lowest is named.
std::string LevelRefusal(const LevelOptions& levels) {
  if (!levels.refusal.empty()) return levels.refusal;
  if (levels.stemsGiven && levels.soloGiven) return texts::StemsWithSolo();
  if (levels.noMix && !levels.stemsGiven) return texts::NoMixWithoutStems();
  if (levels.soloGiven) {
    for (size_t i = 0; i < levels.muted.size(); ++i) {
      if (levels.muted[i] && levels.soloed[i]) return texts::MutedAndSoloed(static_cast<int>(i + 1));
    }
  }
  return "";
}

std::string AlbumNeedsManyText() {
  return Tr("\"/ALBUM\" needs two or more modules in one call: it gives all of their files one scale, "
            "the loudest song's. Leave it out for one module.");
}

std::string PeakLevelText(int32_t peakTenths) {
  // The sign is written separately because -5 / 10 is 0 and would lose it: -5 becomes "-0.5".
  const int32_t magnitude = peakTenths < 0 ? -peakTenths : peakTenths;
  return std::string(peakTenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

}  // namespace kmx2
