#pragma once
// The one line a finished render leaves on standard output, after the
// screen is cleared: the WAV file, its length, its format and how long the
// run took. In plain mode and on a terminal alike.
#include <cstdint>
#include <string>

namespace kmx2 {

struct Run;

struct FinishedFile {
  std::string name;
  int64_t frames = 0;
  int32_t sampleRate = 0;
  bool stereo = true;
  bool eightBit = false;
  bool early = false;      // ended from the menu's "2"
  double runSeconds = 0;   // wall time of this run
  int32_t peakTenths = 0;  // /PEAK below full scale: named in the line
  int32_t albumSongs = 0;  // /ALBUM: the songs whose one scale the file has
};

// m:ss.cc of audio, the hundredths cut (never more than the file holds).
std::string AudioLength(int64_t frames, int32_t sampleRate);

// "Finished \"song.wav\": 6:42.73, 48000 Hz 16-bit stereo, took 0:12.4."
// With /PEAK: "..., 48000 Hz 16-bit stereo, peak -1.0 dBFS, took 0:12.4."
// An early finish: "Finished \"song.wav\" early: it ends at 2:13.40, ...".
std::string FinishedLineText(const FinishedFile&);

// A run's wall time: m:ss.t, or h:mm:ss.t from an hour on.
std::string RunLengthText(double seconds);

// Clears the screen and writes that line for the WAV file just closed.
void ReportFinished(Run&, bool early);
// The end of every finished render: the target delivered (encoded where
// another format is asked for), then the stems, then that line.
void DeliverAndReport(Run&, bool early);

}  // namespace kmx2
