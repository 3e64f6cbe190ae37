#pragma once
// Every text a call of many modules says of its own, in one place, in the
// chosen language (common/messages.h); the songs' own lines are the single
// render's texts, passed on as they come.
#include <cstddef>
#include <string>

namespace kmx2::collection_texts {

std::string Quoted(const std::string& name);

std::string SharedOutput(const std::string& first, const std::string& second, const std::string& output);
std::string SharedOutputHint();
std::string OutputFolderNotFound(const std::string& folder);
std::string StreamOfMany();
std::string NotReplaced(const std::string& output);

std::string Started(const std::string& name, size_t number, size_t songs);
std::string Refused(const std::string& reason);
std::string RefusedSong(const std::string& name, const std::string& reasons);
std::string Failed(const std::string& name, int exitCode, const std::string& reasons);
std::string Interrupted(const std::string& name, const std::string& stateFile, const std::string& command);
std::string NotStarted(const std::string& name);
std::string Finished(const std::string& output);
std::string Totals(size_t songs, size_t finished, size_t interrupted, size_t failed, size_t notStarted,
                   const std::string& wallTime);
std::string ContinueAllHint(const std::string& pattern);
std::string Progress(size_t done, size_t songs, size_t running, const std::string& timeLeft);

// The screen.
std::string ScreenTitle();
std::string ScreenTotals(size_t done, size_t songs, size_t running, size_t refused, size_t waiting);
std::string ScreenTimeLeft(const std::string& timeLeft);
std::string StateRunning();
std::string StateDone();
std::string StateRefused();
std::string StateInterrupted();
std::string StateWaiting();
std::string Estimating();
std::string PositionLeft(unsigned order, unsigned orders, const std::string& timeLeft);

// The Esc menu.
std::string MenuTitle();
std::string MenuInterrupt();
std::string MenuContinue();

}  // namespace kmx2::collection_texts
