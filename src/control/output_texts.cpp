/*
 * Builds message strings for output formats and streams: a fixed English text with numbered places
 * goes to Tr together with its values, and the result is returned, so showing it or ending the run
 * is left to the caller.
 */
#include "control/output_texts.h"

#include <string>

#include "common/messages.h"

namespace kmx2 {

std::string UnknownFormatText(const std::string& value) {
  return Tr("Unknown format \"%1\": flac, ogg, opus, mp3 or wav", {value});
}

std::string QualityRangeText(const std::string& value) {
  return Tr("Invalid quality: \"%1\" (0 to 10, higher is better)", {value});
}

// %2 and %3 both come from `given`, so the name suggested always fits the format asked for.
std::string FormatClashText(const std::string& target, OutputFormat given) {
  return Tr("\"%1\" is no name for /FORMAT=%2 (use %3)", {target, FormatWord(given), FormatExtension(given)});
}

// Short enough for a message box (70 characters). The list of rates is a
// text of its own in the catalogue (its "or").
std::string OpusRateText() { return Tr("Opus takes only %1: try /HZ=48000", {Tr(kOpusRatesText)}); }

// Unlike the Opus list, this one goes in without a Tr of its own.
std::string Mp3RateText() { return Tr("MP3 takes %1", {kMp3RatesText}); }

std::string EncoderRefusedText(OutputFormat format, int32_t sampleRate, const std::string& detail) {
  std::string upper = FormatWord(format);
  // Plain ASCII arithmetic, independent of the locale: 'm' (109) - 97 + 65 gives 'M' (77), while
  // the digit of "mp3" stays.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return Tr("%1 cannot be written at %2 Hz: %3", {upper, std::to_string(sampleRate), detail});
}

std::string WaitingForReaderText(const std::string& pipe) {
  return Tr("The finished file waits for a reader of \"%1\" (Ctrl+C keeps it in a state file).", {pipe});
}

std::string StandardOutputTerminalText() {
  return Tr("Standard output is a terminal: redirect it, as in kmx2 SONG - >x.wav");
}

std::string TerminalDeviceText(const std::string& device) {
  return Tr("\"%1\" is a terminal: the samples need a file or a pipe", {device});
}

std::string WorkFileRemovedText(const std::string& target) {
  return Tr("Nothing was written to %1; the render's working file is removed.", {target});
}

// Both arguments are strings, so swapping them would still compile and name the wrong file as the
// finished one.
std::string FinishedFileKeptText(const std::string& target, const std::string& kept) {
  return Tr("\"%1\" is no file of KMX2's: left alone; the finished file is %2.", {target, kept});
}

}  // namespace kmx2
