/*
 * Builds each message by filling numbered places in a text that is looked up in the chosen
 * language. The functions keep no state and decide only the wording: which message fits a song,
 * and the figures in it, come from the summary and screen code. Some leave out a clause when its
 * argument is empty. The values in each list follow the numbers %1, %2 and so on, so their order
 * must match the text.
 */
#include "collection/collection_texts.h"

#include "common/messages.h"

namespace kmx2::collection_texts {

// Adds the marks for reading only and leaves quotes inside the name alone; a name meant for a
// command line goes through ShellWord instead.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SharedOutput(const std::string& first, const std::string& second, const std::string& output) {
  return Tr("\"%1\" and \"%2\" would both write \"%3\".", {first, second, output});
}

std::string SharedOutputHint() {
  return Tr("Nothing was rendered. Give each source folder an output folder of its own "
            "(kmx2 disc1/ out1/), or render them in calls of their own.");
}

std::string OutputFolderNotFound(const std::string& folder) { return Tr("Folder \"%1\" not found!", {folder}); }
std::string StreamOfMany() {
  return Tr("Standard output (\"-\") takes the file of one module; a call of many modules writes a file for each.");
}

std::string NotReplaced(const std::string& output) { return Tr("\"%1\" exists and was not replaced.", {output}); }

std::string Started(const std::string& name, size_t number, size_t songs) {
  return Tr("Started \"%1\" (%2 of %3).", {name, std::to_string(number), std::to_string(songs)});
}

// Takes no song name, unlike RefusedSong, so the reason itself has to say which song is meant.
std::string Refused(const std::string& reason) { return Tr("Not rendered: %1", {reason}); }

std::string RefusedSong(const std::string& name, const std::string& reasons) {
  return reasons.empty() ? Tr("Refused \"%1\".", {name}) : Tr("Refused \"%1\": %2", {name, reasons});
}

// Used for exit codes other than 1, which go to RefusedSong. Without reasons the colon goes too:
// code 3 ends the line at "(exit code 3).".
std::string Failed(const std::string& name, int exitCode, const std::string& reasons) {
  const std::string code = std::to_string(exitCode);
  return reasons.empty() ? Tr("Failed \"%1\" (exit code %2).", {name, code})
                         : Tr("Failed \"%1\" (exit code %2): %3", {name, code, reasons});
}

// `command` is inserted as it comes, so the caller must already have quoted the state file in it
// for the shell.
std::string Interrupted(const std::string& name, const std::string& stateFile, const std::string& command) {
  return Tr("Interrupted \"%1\": KMX - file \"%2\", continue with: %3", {name, stateFile, command});
}

std::string NotStarted(const std::string& name) { return Tr("Not started: \"%1\"", {name}); }

std::string Finished(const std::string& output) { return Tr("Finished \"%1\".", {output}); }

// The four counts should add up to `songs`; refused and failed songs share one figure, as in "5
// songs: 3 finished, 1 interrupted, 1 refused or failed, 0 not started".
std::string Totals(size_t songs, size_t finished, size_t interrupted, size_t failed, size_t notStarted,
                   const std::string& wallTime) {
  return Tr("%1 songs: %2 finished, %3 interrupted, %4 refused or failed, %5 not started; took %6.",
            {std::to_string(songs), std::to_string(finished), std::to_string(interrupted), std::to_string(failed),
             std::to_string(notStarted), wallTime});
}

std::string ContinueAllHint(const std::string& pattern) {
  return Tr("The interrupted songs continue with: kmx2 /BATCH %1", {pattern});
}

// Only an empty `timeLeft` drops the last clause. TimeLeftText gives "?" for an unknown time,
// never an empty text, so a caller who wants the short form must pass "" itself.
std::string Progress(size_t done, size_t songs, size_t running, const std::string& timeLeft) {
  const std::string d = std::to_string(done), n = std::to_string(songs), r = std::to_string(running);
  return timeLeft.empty() ? Tr("%1 of %2 songs done, %3 running.", {d, n, r})
                          : Tr("%1 of %2 songs done, %3 running, about %4 left.", {d, n, r, timeLeft});
}

std::string ScreenTitle() { return Tr("Songs of this call"); }

// All five parameters have the same type, so swapped arguments would compile and show wrong
// totals.
std::string ScreenTotals(size_t done, size_t songs, size_t running, size_t refused, size_t waiting) {
  return Tr("%1 of %2 done   %3 running   %4 refused   %5 to come",
            {std::to_string(done), std::to_string(songs), std::to_string(running), std::to_string(refused),
             std::to_string(waiting)});
}

std::string ScreenTimeLeft(const std::string& timeLeft) { return Tr("Time left: %1", {timeLeft}); }

// The states fill a column of nine characters.
std::string StateRunning() { return TrIn("song state", "running"); }
std::string StateDone() { return TrIn("song state", "done"); }
std::string StateRefused() { return TrIn("song state", "refused"); }
// "interrupted" has eleven characters and would be cut in the state column; a translation longer
// than nine loses its end there.
std::string StateInterrupted() { return TrIn("song state", "stopped"); }
std::string StateWaiting() { return TrIn("song state", "to come"); }
// Stands in the detail column, which is 23 wide, so its ten characters fit.
std::string Estimating() { return TrIn("song state", "estimating"); }

// Order 3 of 20 with "1:05" gives "3/20  1:05 left", 15 of the detail column's 23 characters. A
// longer text would lose its beginning, the position, and keep the time.
std::string PositionLeft(unsigned order, unsigned orders, const std::string& timeLeft) {
  return Tr("%1/%2  %3 left", {std::to_string(order), std::to_string(orders), timeLeft});
}

// The menu of a call of many modules is the program's own, in the chosen
// language throughout (the single render's menu keeps its old words).
std::string MenuTitle() { return TrIn("collection menu", "Please choose:"); }
// Drawn on one row from column 5: the 72 English characters end at column 76, which leaves a
// translation little room to grow.
std::string MenuInterrupt() {
  return TrIn("collection menu", "1) Interrupt every running song and create .KMX - files (continue later)");
}
std::string MenuContinue() { return TrIn("collection menu", "2) Continue calculation"); }

}  // namespace kmx2::collection_texts
