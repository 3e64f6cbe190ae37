#include "collection/collection_texts.h"

namespace kmx2::collection_texts {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SharedOutput(const std::string& first, const std::string& second, const std::string& output) {
  return Quoted(first) + " and " + Quoted(second) + " would both write " + Quoted(output) + ".";
}

std::string SharedOutputHint() {
  return "Nothing was rendered. Give each source folder an output folder of its own "
         "(kmx2 disc1/ out1/), or render them in calls of their own.";
}

std::string OutputFolderNotFound(const std::string& folder) { return "Folder " + Quoted(folder) + " not found!"; }
std::string StreamOfMany() {
  return "Standard output (\"-\") takes the file of one module; a call of many modules writes a file for each.";
}

std::string NotReplaced(const std::string& output) { return Quoted(output) + " exists and was not replaced."; }


std::string Started(const std::string& name, size_t number, size_t songs) {
  return "Started " + Quoted(name) + " (" + std::to_string(number) + " of " + std::to_string(songs) + ").";
}

std::string Refused(const std::string& reason) { return "Not rendered: " + reason; }

std::string RefusedSong(const std::string& name, const std::string& reasons) {
  return "Refused " + Quoted(name) + (reasons.empty() ? "." : ": " + reasons);
}

std::string Failed(const std::string& name, int exitCode, const std::string& reasons) {
  return "Failed " + Quoted(name) + " (exit code " + std::to_string(exitCode) + ")" +
         (reasons.empty() ? "." : ": " + reasons);
}

std::string Interrupted(const std::string& name, const std::string& stateFile, const std::string& command) {
  return "Interrupted " + Quoted(name) + ": KMX - file " + Quoted(stateFile) + ", continue with: " + command;
}

std::string NotStarted(const std::string& name) { return "Not started: " + Quoted(name); }

std::string Totals(size_t songs, size_t finished, size_t interrupted, size_t failed, size_t notStarted,
                   const std::string& wallTime) {
  return std::to_string(songs) + " songs: " + std::to_string(finished) + " finished, " +
         std::to_string(interrupted) + " interrupted, " + std::to_string(failed) + " refused or failed, " +
         std::to_string(notStarted) + " not started; took " + wallTime + ".";
}

std::string ContinueAllHint(const std::string& pattern) {
  return "The interrupted songs continue with: kmx2 /BATCH " + pattern;
}

std::string Progress(size_t done, size_t songs, size_t running, const std::string& timeLeft) {
  return std::to_string(done) + " of " + std::to_string(songs) + " songs done, " + std::to_string(running) +
         " running" + (timeLeft.empty() ? "" : ", about " + timeLeft + " left") + ".";
}

std::string ScreenTitle() { return "Songs of this call"; }

std::string ScreenTotals(size_t done, size_t songs, size_t running, size_t refused, size_t waiting) {
  return std::to_string(done) + " of " + std::to_string(songs) + " done   " + std::to_string(running) +
         " running   " + std::to_string(refused) + " refused   " + std::to_string(waiting) + " to come";
}

std::string ScreenTimeLeft(const std::string& timeLeft) { return "Time left: " + timeLeft; }

std::string StateRunning() { return "running"; }
std::string StateDone() { return "done"; }
std::string StateRefused() { return "refused"; }
std::string StateInterrupted() { return "stopped"; }
std::string StateWaiting() { return "to come"; }
std::string Estimating() { return "estimating"; }

std::string PositionLeft(unsigned order, unsigned orders, const std::string& timeLeft) {
  return std::to_string(order) + "/" + std::to_string(orders) + "  " + timeLeft + " left";
}

std::string MenuInterrupt() { return "1) Interrupt every running song and create .KMX - files (continue later)"; }
std::string MenuContinue() { return "2) Continue calculation"; }

}  // namespace kmx2::collection_texts
