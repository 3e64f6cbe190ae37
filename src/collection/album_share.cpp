/*
 * Turns an album's scale and a stop signal into short texts and back; a factor or song count is
 * stored only after every check passes.
 */
#include "collection/album_share.h"

#include <cmath>
#include <cstdio>

namespace kmx2 {

std::string AlbumFactorText(double factor) {
  char text[64];
  // 0.5 becomes "0x1p-1", which "%la" reads back without rounding.
  std::snprintf(text, sizeof text, "%a", factor);
  return text;
}

bool ReadAlbumFactor(const std::string& payload, double& factor) {
  double f = 0;
  // sscanf also accepts "inf" and "nan", hence the finite check.
  if (std::sscanf(payload.c_str(), "%la", &f) != 1 || !std::isfinite(f) || !(f > 0)) return false;
  factor = f;
  return true;
}

std::string AlbumAnswerText(double factor, int songs) { return AlbumFactorText(factor) + " " + std::to_string(songs) + "\n"; }

bool ReadAlbumAnswer(const std::string& line, double& factor, int& songs) {
  double f = 0;
  int n = 0;
  // A stop line fails here, since "stop" is no number.
  if (std::sscanf(line.c_str(), "%la %d", &f, &n) != 2 || !std::isfinite(f) || !(f > 0) || n < 1) return false;
  factor = f;
  songs = n;
  return true;
}

std::string AlbumStopText(int signal) { return "stop " + std::to_string(signal) + "\n"; }

int ReadAlbumStop(const std::string& line) {
  int signal = 0;
  // "stop 15" gives 15; "stop 32" gives 0, like a line that is no stop.
  if (std::sscanf(line.c_str(), "stop %d", &signal) != 1 || signal <= 0 || signal >= 32) return 0;
  return signal;
}

}  // namespace kmx2
