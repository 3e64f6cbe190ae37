#pragma once
// /PEAK, /MUTE, /SOLO and /STEMS: the level the finished file is normalised
// to, the tracks its mix leaves out, and the tracks written each on its own. Read from the command line strictly (a value
// out of range is refused at the start, in words that echo it) and carried
// through the state file.
#include <array>
#include <cstdint>
#include <string>

#include "output/peak_target.h"

namespace kmx2 {

struct LevelOptions {
  // /PEAK=dB in tenths of a dB, 0 down to -200; 0 is full scale, the
  // normalisation of a render without /PEAK, byte for byte.
  int32_t peakTenths = 0;
  std::array<bool, 32> muted{};   // /MUTE, index t - 1 for track t
  std::array<bool, 32> soloed{};  // /SOLO
  bool soloGiven = false;
  // /ALBUM: one scale for every song of the call, the loudest song's.
  bool album = false;
  // The count of songs whose scale this song took, once the call told it.
  int32_t albumSongs = 0;
  // /OWNSCALE: a song of an album resumed alone takes its own scale
  // without asking (the command line's, kept over the state file's levels).
  bool ownScale = false;
  // /STEMS[=tracks]: a file of its own for each of these tracks beside the
  // mix; with /STEMS alone (stemTracks all false) every track that sounds.
  bool stemsGiven = false;
  std::array<bool, 32> stemTracks{};
  // /NOMIX: with /STEMS, the stems alone (the mix still sets their scale).
  bool noMix = false;
  // The first value refused while reading the options; reported once all
  // of them are read.
  std::string refusal;

  // The tracks mixed into nothing: the muted ones, and with /SOLO every
  // track not soloed. A track both muted and soloed is refused.
  std::array<bool, 32> Silenced() const;
  bool AnySilenced() const;
};

// Reads the value of /PEAK, /MUTE or /SOLO (`argument` as typed, for the
// refusal's words) into `levels`; a value out of range leaves its refusal.
void ReadPeakOption(LevelOptions& levels, const std::string& argument, const std::string& value);
void ReadMuteOption(LevelOptions& levels, const std::string& argument, const std::string& value);
void ReadSoloOption(LevelOptions& levels, const std::string& argument, const std::string& value);
void ReadStemsOption(LevelOptions& levels, const std::string& argument, const std::string& value);
// The refusal of the options as a whole: the first refused value, a track
// both muted and soloed, /STEMS with /SOLO, /NOMIX without /STEMS. "" when
// they are usable.
std::string LevelRefusal(const LevelOptions&);

// /ALBUM with one module (or one state file) alone: refused at the start.
std::string AlbumNeedsManyText();

// " -1.0 dBFS" form of a peak level: "-1.0", "-20.0", "-0.5".
std::string PeakLevelText(int32_t peakTenths);

}  // namespace kmx2
