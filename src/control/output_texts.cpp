#include "control/output_texts.h"

#include <string>

namespace kmx2 {

std::string UnknownFormatText(const std::string& value) {
  return "Unknown format \"" + value + "\": flac, ogg, opus, mp3 or wav";
}

std::string QualityRangeText(const std::string& value) {
  return "Invalid quality: \"" + value + "\" (0 to 10, higher is better)";
}

std::string FormatClashText(const std::string& target, OutputFormat given) {
  return "\"" + target + "\" is no name for /FORMAT=" + FormatWord(given) + " (use " + FormatExtension(given) + ")";
}

// Short enough for a message box (70 characters).
std::string OpusRateText() { return "Opus takes only " + std::string(kOpusRatesText) + ": try /HZ=48000"; }

std::string Mp3RateText() { return "MP3 takes " + std::string(kMp3RatesText); }

std::string EncoderRefusedText(OutputFormat format, int32_t sampleRate, const std::string& detail) {
  std::string upper = FormatWord(format);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return upper + " cannot be written at " + std::to_string(sampleRate) + " Hz: " + detail;
}

std::string WaitingForReaderText(const std::string& pipe) {
  return "The finished file waits for a reader of \"" + pipe + "\" (Ctrl+C keeps it in a state file).";
}

std::string StandardOutputTerminalText() {
  return "Standard output is a terminal: redirect it, as in kmx2 SONG - >x.wav";
}

std::string TerminalDeviceText(const std::string& device) {
  return "\"" + device + "\" is a terminal: the samples need a file or a pipe";
}

std::string WorkFileRemovedText(const std::string& target) {
  return "Nothing was written to " + target + "; the render's working file is removed.";
}

std::string FinishedFileKeptText(const std::string& target, const std::string& kept) {
  return "\"" + target + "\" is no file of KMX2's: left alone; the finished file is " + kept + ".";
}

}  // namespace kmx2
