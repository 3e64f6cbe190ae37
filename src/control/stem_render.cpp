/*
 * Gives chosen tracks WAV files of their own beside the mix and carries them through the render.
 * The names are checked first; then the files are created, or reopened from a saved state, and the
 * mixer's callbacks are set so that each block reaches the mix and then its stems. Encoding must
 * come before delivery, because delivery deletes the working files it reads. After a failure the
 * rescue takes the place of both. The list run.stems.files is shared by all these steps.
 */
#include "control/stem_render.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/dos_name_text.h"
#include "common/messages.h"
#include "control/command_line.h"
#include "control/end_routines.h"
#include "control/output_target.h"
#include "control/output_texts.h"
#include "control/row_loop.h"
#include "control/run.h"
#include "output/block_writer.h"
#include "platform/dos_names.h"
#include "platform/emergency_files.h"
#include "resume/own_output.h"
#include "resume/state_record.h"

namespace kmx2 {
namespace {

constexpr char kWhere[] = "RescueFiles";

// The clamp keeps the number at two digits: 7 gives "07", and anything above 99 gives "99".
std::string TwoDigits(int track) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", std::clamp(track, 0, 99));
  return text;
}

// "1, 3, 4"
std::string TrackList(const std::vector<uint8_t>& tracks) {
  std::string list;
  for (const uint8_t t : tracks) list += (list.empty() ? "" : ", ") + std::to_string(t);
  return list;
}

// Never returns, so the code after a call may rely on the refused condition being false.
[[noreturn]] void RefuseStem(Run& run, const std::string& text) {
  ReportRefusal(run, Tr("Error:"), text);
  Abort(run);
}

// The stems' WAV files get their headers should the program end at once
// (a WAV render's: a working file of another format just stays).
void PlanStemRescue(Run& run) {
  // For another format the list stays empty and the plan is made with no files.
  std::vector<int> fds;
  if (run.settings.outputFormat == OutputFormat::kWav) {
    for (const StemFile& stem : run.stems.files) fds.push_back(stem.file.fd());
  }
  emergency::PlanStemWavs(fds.data(), fds.size());
}

// The sums of every block: once the mix is summed it is written (HandOverBlock),
// then each stem's block with its factor.
void MakeStemSums(Run& run, const std::vector<uint8_t>& tracks) {
  run.stemSums.Allocate(tracks, run.timing.largestBlock);
  AllocateStemBuffers(run.stems, run.settings.Format(), run.timing.largestBlock);
  run.stemSums.mixDone = [&run] { HandOverBlock(run, /*behind=*/false); };
  // The index k counts stems, not tracks: with tracks 1, 3 and 4, k = 1 is track 3. It fits
  // run.stems.files only because that list is filled in the same order as the tracks given to
  // Allocate.
  run.stemSums.stemDone = [&run](int k, int32_t* left, int32_t* right) {
    WriteStemBlock(run.stems, static_cast<size_t>(k), left, right);
  };
  PlanStemRescue(run);
}


}  // namespace

namespace {

// The target's name with ".part" before its extension.
std::string NameWithPart(const std::string& targetName, const std::string& part, OutputFormat format) {
  // For "out/song.wav" and part "03" the result is "out/song.03.wav"; the extension brings its own
  // dot.
  const NameParts parts = SplitName(targetName);
  const std::string extension =
      parts.extension.empty() ? DefaultExtensionFor(parts.base, FormatExtension(format)) : parts.extension;
  return parts.directory + parts.base + "." + part + extension;
}

}  // namespace

std::string StemName(const std::string& targetName, int track, OutputFormat format) {
  return NameWithPart(targetName, TwoDigits(track), format);
}

std::string StemNamePattern(const std::string& targetName, OutputFormat format) {
  return NameWithPart(targetName, "NN", format);
}

// An explicit list wins over everything else: a listed track is taken even when it is silenced or
// lies beyond the song's track count. Without a list, a song of 4 tracks with track 2 silenced
// gives 1, 3, 4.
std::vector<uint8_t> StemTracks(const LevelOptions& levels, int trackCount) {
  const bool listed = std::any_of(levels.stemTracks.begin(), levels.stemTracks.end(), [](bool s) { return s; });
  const std::array<bool, 32> silenced = levels.Silenced();
  std::vector<uint8_t> tracks;
  for (int t = 1; t <= 32; ++t) {
    const size_t i = static_cast<size_t>(t - 1);
    if (listed ? levels.stemTracks[i] : (t <= trackCount && !silenced[i])) tracks.push_back(static_cast<uint8_t>(t));
  }
  return tracks;
}

// Tracks and names come from the same functions that CreateStemFiles uses, so the names checked
// here are the ones created later. A change to one side must be made on the other too.
void CheckStemsMayBeReplaced(Run& run) {
  const Settings& s = run.settings;
  if (!s.levels.stemsGiven) return;
  if (run.target.kind != TargetKind::kFile) {
    RefuseStem(run, Tr("\"/STEMS\" writes a file for each track beside the target: give a file name as the target, "
                       "not \"%1\"",
                       {s.targetName}));
  }
  for (const uint8_t t : StemTracks(s.levels, run.song.trackCount)) {
    const std::string name = StemName(s.targetName, t, s.outputFormat);
    // The state file keeps each stem's name as it keeps the target's.
    RefuseOverlongName(run, name);
    if (SameHostFile(name, s.moduleName)) RefuseStem(run, Tr("File \"%1\" is the module itself!", {name}));
    if (const int stream = StreamWritingInto(name); stream >= 0) RefuseStem(run, StreamTargetText(name, stream));
    if (HeldByAnotherProcess(name)) RefuseFileInUse(run, name);
    if (!MayReplace(ClassifyExistingFile(name))) RefuseStem(run, LeftAloneText(name));
    // The question comes last for each name, after the reasons to refuse it. A "no" ends the whole
    // run rather than leaving out one stem.
    if (s.interactive && FileExists(name) && !AskToReplace(run.console, name)) Abort(run);
  }
}

void CreateStemFiles(Run& run) {
  const Settings& s = run.settings;
  if (!s.levels.stemsGiven) return;
  const std::vector<uint8_t> tracks = StemTracks(s.levels, run.song.trackCount);
  run.stems.files.clear();
  // These zero bytes hold the header's place, so that samples start at kWavHeaderBytes; the real
  // header is written over them later.
  const uint8_t placeholder[kWavHeaderBytes] = {};
  for (const uint8_t t : tracks) {
    StemFile stem;
    stem.track = t;
    stem.name = StemName(s.targetName, t, s.outputFormat);
    // In a WAV render the working file is the stem itself, which ReopenStemFiles checks for and
    // DeliverStems relies on when it deletes.
    stem.workName = s.outputFormat == OutputFormat::kWav ? stem.name : NewWorkFileName(run);
    // The stem joins the list before its file is opened, so the rescue finds the file if a later
    // step fails. The reference taken next is good only until the following push_back.
    run.stems.files.push_back(std::move(stem));
    StemFile& made = run.stems.files.back();
    made.file.Open(made.workName, DosFile::Mode::kCreate, "CreateStemFile");
    if (!made.file.TryLock()) RefuseFileInUse(run, made.workName);
    made.file.Write(placeholder, sizeof placeholder, "CreateStemFile");
  }
  MakeStemSums(run, tracks);
}

// Needs run.output.dataBytes restored from the state beforehand, as the length of each stem is
// measured against it.
void ReopenStemFiles(Run& run, const SavedState& saved) {
  const Settings& s = run.settings;
  if (!saved.stemsGiven) return;
  const auto damaged = [&run, &s] {
    RefuseStem(run, Tr("%1 Error in KMX - file!", {"\"" + s.stateName + "\""}));
  };
  // Extensions are compared in upper case, so "song.01.wav" and "SONG.01.WAV" both pass.
  const std::string extension = UpperCase(FormatExtension(s.outputFormat));
  std::vector<uint8_t> tracks;
  run.stems.files.clear();
  // Inside this loop "saved" is one stem and hides the parameter; after the loop the name means
  // the whole state again.
  for (const SavedStem& saved : saved.stems) {
    // The record names only files of the program's own kind: a stem of the
    // format, its working WAV file (the stem itself for a WAV render).
    if (UpperCase(SplitName(saved.name).extension) != extension ||
        UpperCase(SplitName(saved.workName).extension) != ".WAV" ||
        (s.outputFormat == OutputFormat::kWav && saved.workName != saved.name)) {
      damaged();
    }
    if (ClassifyExistingFile(saved.workName) != ExistingFile::kWav) {
      RefuseStem(run, Tr("The stem file \"%1\" is missing or no WAV file: \"%2\" cannot go on without it",
                         {saved.workName, s.stateName}));
    }
    StemFile stem;
    stem.track = saved.track;
    stem.sounded = saved.sounded;
    stem.name = saved.name;
    stem.workName = saved.workName;
    stem.file.Open(stem.workName, DosFile::Mode::kReadWrite, "OpenStemFile");
    if (!stem.file.TryLock()) RefuseFileInUse(run, stem.workName);
    // A stem may be longer than this, since an interrupted run can have written blocks after the
    // state was taken. Those are cut off, or the next block would not line up with the mix.
    const int32_t end = kWavHeaderBytes + run.output.dataBytes;
    if (stem.file.Size("OpenStemFile") < end) {
      RefuseStem(run, Tr("The stem file \"%1\" holds fewer samples than \"%2\": it cannot go on", {stem.workName, s.stateName}));
    }
    stem.file.Truncate(end, "OpenStemFile");
    stem.file.Seek(end, "OpenStemFile");
    tracks.push_back(stem.track);
    run.stems.files.push_back(std::move(stem));
  }
  // The sums serve the mixing alone, which a state of the compensation pass already has behind it.
  if (saved.phase == kRenderPhase) MakeStemSums(run, tracks);
}


void WriteStemHeadersOfRun(Run& run) {
  if (run.stems.On()) WriteStemHeaders(run.stems, run.settings.Format(), run.output.dataBytes);
}

// Reads through the descriptors of the working files, so it has to run while they are still open.
// A WAV render has nothing to convert.
void EncodeStems(Run& run) {
  const Settings& s = run.settings;
  if (s.outputFormat == OutputFormat::kWav) return;
  for (const StemFile& stem : run.stems.files) {
    if (!stem.sounded) continue;
    const std::string title = Tr("%1 (track %2)", {TitleOf(run), std::to_string(stem.track)});
    EncodeWorkFileInto(run, stem.file.fd(), run.output.dataBytes, title, stem.name);
  }
}

void DeliverStems(Run& run) {
  // The emergency plan is withdrawn before the files are closed, so that it no longer refers to
  // their descriptors.
  emergency::PlanStemWavs(nullptr, 0);
  const bool wav = run.settings.outputFormat == OutputFormat::kWav;
  for (StemFile& stem : run.stems.files) {
    if (stem.file.IsOpen()) stem.file.Close("CloseStemFile");
    // Encoded already, or silent: the working file goes; a silent WAV stem too.
    if (!wav || !stem.sounded) DeleteDosFile(stem.workName, "DeleteStemFile");
  }
}

void RescueStemsAfterFailure(Run& run, bool stateFileKept) noexcept {
  emergency::PlanStemWavs(nullptr, 0);
  const bool wav = run.settings.outputFormat == OutputFormat::kWav;
  const int frameBytes = BytesPerFrame(run.settings.Format());
  for (StemFile& stem : run.stems.files) {
    // The try block sits inside the loop so that an error in one stem does not keep the others
    // from being rescued; nothing may leave this noexcept function.
    try {
      // A stem that was never opened, or is closed already, is left as it is.
      if (!stem.file.IsOpen()) continue;
      if (stateFileKept) {
        stem.file.Close(kWhere);  // cut to the record's samples when it goes on
      } else if (wav) {
        // As the mix's partial file: the whole frames on disk under their header.
        const int32_t size = stem.file.Size(kWhere);
        // The inner max keeps the upper bound from falling below 0, which clamp does not allow. A
        // file shorter than its header counts as 0 bytes of samples.
        int32_t onDisk = std::clamp(size - kWavHeaderBytes, 0, std::max(run.output.dataBytes, 0));
        // A frame cut in half is dropped: with 4 bytes per frame, 1003 bytes on disk become 1000.
        onDisk -= onDisk % frameBytes;
        uint8_t header[kWavHeaderBytes];
        FillWavHeader(header, run.settings.Format(), onDisk);
        stem.file.WriteAt(0, header, sizeof header, kWhere);
        // Whatever lies behind the counted frames goes, so that the file ends where its header
        // says.
        if (size > kWavHeaderBytes + onDisk) stem.file.Truncate(kWavHeaderBytes + onDisk, kWhere);
        stem.file.Close(kWhere);
      } else {
        stem.file.Close(kWhere);
        const std::string host = ResolveExisting(stem.workName);
        // A failed removal is ignored, as the run is ending with an error anyway.
        if (!host.empty()) ::unlink(host.c_str());
      }
    } catch (...) {
    }
  }
}

std::string StemFilesPattern(const Run& run) {
  const Settings& s = run.settings;
  if (run.stems.files.empty()) return StemNamePattern(s.targetName, s.outputFormat);
  // The names the files have: a resumed render's may come from the target
  // of the run that was interrupted.
  const NameParts parts = SplitName(run.stems.files.front().name);
  // The last three characters of the base are the dot and the track digits: "song.03" loses them
  // and gives "song.NN" with the extension. A shorter base leaves nothing before ".NN".
  const size_t digits = parts.base.size() >= 3 ? parts.base.size() - 3 : 0;
  return parts.directory + parts.base.substr(0, digits) + ".NN" + parts.extension;
}

std::string StemsFinishedText(const Run& run) {
  if (!run.settings.levels.stemsGiven) return "";
  std::vector<uint8_t> written;
  std::vector<uint8_t> silent;
  // Each stem lands in exactly one list. When all are silent, the text says that none was written
  // and still names the tracks.
  for (const StemFile& stem : run.stems.files) (stem.sounded ? written : silent).push_back(stem.track);
  std::string text = written.empty() ? Tr("No stem written.")
                                     : Tr("Stems written as \"%1\", one per track: %2.",
                                          {StemFilesPattern(run), TrackList(written)});
  if (!silent.empty()) {
    text += ' ';
    text += Tr("Silent, so no stem: track %1.", {TrackList(silent)});
  }
  return text;
}

}  // namespace kmx2
