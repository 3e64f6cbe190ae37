#pragma once
// The texts of the output formats and streams, kept together so that they
// can go through the message catalogue.
#include <cstdint>
#include <string>

#include "output/output_format.h"

namespace kmx2 {

std::string UnknownFormatText(const std::string& value);
std::string QualityRangeText(const std::string& value);
// A target whose extension names another format than /FORMAT.
std::string FormatClashText(const std::string& target, OutputFormat given);
std::string OpusRateText();
std::string Mp3RateText();
// The encoder refused the format at this rate (its own words in `detail`).
std::string EncoderRefusedText(OutputFormat, int32_t sampleRate, const std::string& detail);
std::string WaitingForReaderText(const std::string& pipe);
std::string StandardOutputTerminalText();
std::string TerminalDeviceText(const std::string& device);
// A run that failed after its working file was made: the file is gone.
std::string WorkFileRemovedText(const std::string& target);
// The finished file could not take the target's name (a file of another
// program appeared there meanwhile): it stays under `kept`.
std::string FinishedFileKeptText(const std::string& target, const std::string& kept);

}  // namespace kmx2
