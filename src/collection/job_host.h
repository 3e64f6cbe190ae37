#pragma once
// The host of one song's process in a call of many: a plain real host whose
// text, errors and progress go to the calling process as records (see
// job_records.h) instead of to a screen or a person.
#include <string>
#include <vector>

#include "platform/real_host.h"

namespace kmx2 {

struct Run;

class JobHost : public RealHost {
 public:
  // The run whose position the progress records tell.
  void Watch(const Run* run) { run_ = run; }

  void TextLine(const std::string& cp437Line) override;
  void Message(const std::string& title, const std::string& text) override;
  void ErrorLine(const std::string& cp437Line) override;
  void Progress(const std::string& cp437Line) override;
  bool ProgressDue() override;

  void Restore() override;

  bool IsSongOfMany() const override { return true; }
  bool ShareAlbumFactor(double own, double& album, int& songs) override;
  int PendingSignal() override;

  // Tells the state file's name, once the song was interrupted and the run is over.
  void StateFileWritten();

  static constexpr double kProgressInterval = 0.2;

 private:
  void Send(char tag, const std::string& payload);
  const Run* run_ = nullptr;
  std::string stateName_;  // the run's, as it ended
  double lastProgress_ = -1.0;
  bool lengthTold_ = false;
  int heldSignal_ = 0;  // seen while waiting for the album's factor
};

// The whole song's process: the first argument was kJobArgument=N.
int RunCollectionJob(int coreShare, const std::vector<std::string>& args);

}  // namespace kmx2
