#include "control/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/dos_name_text.h"
#include "common/messages.h"
#include "common/program_exit.h"
#include "common/version.h"
#include "control/end_routines.h"
#include "control/failure_rescue.h"
#include "control/interrupt_menus.h"
#include "control/output_texts.h"
#include "control/run.h"
#include "control/stem_render.h"
#include "output/encoder.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/signals.h"
#include "resume/own_output.h"

namespace kmx2 {
namespace {

bool NamesStandardOutput(const std::string& name) {
  return name == kStandardOutputName || name == "/dev/stdout" || name == "/dev/fd/1" || name == "/proc/self/fd/1";
}

// The folder of the working files: the target's own (its directory part as
// typed), or $TMPDIR for a stream.
std::string WorkFolder(const Run& run) {
  if (run.target.kind == TargetKind::kFile) return SplitName(run.settings.targetName).directory;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A hidden name in `folder` that no entry has: ".kmx2-" and eight random
// letters and digits, then `extension`.
std::string FreeHiddenName(const std::string& folder, const std::string& extension) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  for (;;) {
    std::string name = folder + ".kmx2-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    name += extension;
    const std::string host = ResolveForCreate(name);
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0) return name;
  }
}

void RemoveQuietly(const std::string& name) {
  if (name.empty()) return;
  const std::string host = ResolveExisting(name);
  if (!host.empty()) ::unlink(host.c_str());
}

[[noreturn]] void Refuse(Run& run, const std::string& text) {
  ReportRefusal(run, Tr("Error:"), text);
  Abort(run);
}

// A device that is a terminal takes no samples. Only character devices are
// opened to see: opening a named pipe would meet (and end) its reader.
bool DeviceIsTerminal(const std::string& name) {
  const std::string host = ResolveExisting(name);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const int fd = ::open(host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return terminal;
}

EncoderSettings EncoderSettingsOf(const Run& run, const std::string& title) {
  const Settings& s = run.settings;
  EncoderSettings e;
  e.format = s.outputFormat;
  e.quality = s.quality;
  e.wav = s.Format();
  e.title = Cp437TextToUtf8(title);
  e.encoder = std::string("KMX2 ") + kProgramVersion;
  return e;
}

EncoderSettings EncoderSettingsOf(const Run& run) { return EncoderSettingsOf(run, TitleOf(run)); }

void WriteAllTo(int fd, const uint8_t* p, size_t count, const char* where) {
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseRuntimeError(errno, where);
    p += n;
    count -= static_cast<size_t>(n);
  }
}

// Copies the whole file `fromFd` into the stream.
void CopyToStream(int fromFd, int streamFd) {
  std::vector<uint8_t> buffer(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fromFd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseRuntimeError(errno, "ReadWavFile");
    if (n == 0) return;
    WriteAllTo(streamFd, buffer.data(), static_cast<size_t>(n), "WriteStream");
    at += n;
  }
}

// The stream's descriptor: standard output as taken at the start, or the
// pipe or device opened now. A named pipe without a reader is waited for,
// said once, in steps that a signal ends (the state file then keeps the
// finished samples).
int OpenStream(Run& run) {
  if (run.target.kind == TargetKind::kStandardOutput) return run.target.streamFd;
  const std::string host = ResolveExisting(run.settings.targetName);
  bool told = false;
  for (;;) {
    const int fd = ::open(host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) RaiseRuntimeError(errno, "OpenStream", Quoted(run.settings.targetName));
    if (const int signal = run.host.PendingSignal()) InterruptCompensationOnSignal(run, signal);
    if (!told) {
      run.host.ErrorLine(WaitingForReaderText(run.settings.targetName));
      told = true;
    }
    ::usleep(50000);
  }
}

void CloseStream(Run& run, int fd) {
  if (run.target.kind == TargetKind::kStandardOutput) {
    if (::close(fd) != 0 && errno != EINTR) RaiseRuntimeError(errno, "CloseStream");
    run.target.streamFd = -1;
    return;
  }
  ::close(fd);
}

// The finished file takes the name `target`, replacing only the program's
// own output (a foreign file may have come there meanwhile: then the
// finished file keeps its hidden name, and the run says where it is).
void PlaceEncodedFile(Run& run, const std::string& target) {
  OutputTarget& t = run.target;
  if (!MayReplace(ClassifyExistingFile(target))) {
    const std::string kept = t.encodedName;
    t.encodedName.clear();
    Refuse(run, FinishedFileKeptText(target, kept));
  }
  const std::string from = ResolveExisting(t.encodedName);
  const std::string to = ResolveForCreate(target);
  if (to.empty()) RaiseRuntimeError(ENOENT, "RenameEncodedFile", Quoted(target));
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseRuntimeError(errno, "RenameEncodedFile", Quoted(target));
  t.encodedName.clear();
}

// Encodes the samples of the WAV file `fd` into a hidden file of its own
// (its name in run.target.encodedName while it is made). A signal during the
// encoding removes it and writes the state file of the finished pass.
void EncodeIntoHiddenFile(Run& run, int fd, int32_t dataBytes, const std::string& title, int streamFd) {
  OutputTarget& t = run.target;
  const Settings& s = run.settings;
  t.encodedName = FreeHiddenName(WorkFolder(run), FormatExtension(s.outputFormat));
  const std::string host = ResolveForCreate(t.encodedName);
  int signal = 0;
  const auto stop = [&run, &signal] { return (signal = run.host.PendingSignal()) != 0; };
  const EncoderSettings settings = EncoderSettingsOf(run, title);
  const bool done = s.outputFormat == OutputFormat::kFlac
                        ? EncodeFlacInPieces(fd, kWavHeaderBytes, dataBytes, settings, host, stop, FlacThreads())
                        : EncodeSamples(fd, kWavHeaderBytes, dataBytes, settings, host, stop);
  if (!done) {
    RemoveQuietly(t.encodedName);
    t.encodedName.clear();
    if (streamFd >= 0) CloseStream(run, streamFd);
    // The pass is complete: the state file only has the encoding left to do.
    InterruptCompensationOnSignal(run, signal);
  }
}

}  // namespace

TargetKind KindOfTarget(const std::string& targetName) {
  if (NamesStandardOutput(targetName)) return TargetKind::kStandardOutput;
  const std::string host = ResolveExisting(targetName);
  struct stat st;
  if (!host.empty() && ::stat(host.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    return TargetKind::kDevice;
  }
  return TargetKind::kFile;
}

std::string TitleOf(const Run& run) {
  if (!run.target.title.empty()) return run.target.title;
  std::string name = run.song.songName;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name.empty() ? SplitName(run.settings.moduleName).base : name;
}

void RefuseFormatThatCannotWork(Run& run) {
  const Settings& s = run.settings;
  if (s.outputFormat == OutputFormat::kOpus && !OpusTakesRate(s.sampleRate)) Refuse(run, OpusRateText());
  if (s.outputFormat == OutputFormat::kMp3 && !Mp3TakesRate(s.sampleRate)) Refuse(run, Mp3RateText());
  if (s.outputFormat != OutputFormat::kWav) {
    const std::string refusal = EncoderRefusal(EncoderSettingsOf(run));
    if (!refusal.empty()) Refuse(run, EncoderRefusedText(s.outputFormat, s.sampleRate, refusal));
  }
}

void PlanOutput(Run& run) {
  const Settings& s = run.settings;
  OutputTarget& t = run.target;
  t.kind = KindOfTarget(s.targetName);
  // With /NOMIX the mix only sets the stems' scale: its file is a working one.
  t.viaWorkFile = s.outputFormat != OutputFormat::kWav || t.kind != TargetKind::kFile || s.levels.noMix;
  if (!t.viaWorkFile) {
    t.workName = s.targetName;
    return;
  }
  RefuseFormatThatCannotWork(run);
  if (t.kind == TargetKind::kDevice && DeviceIsTerminal(s.targetName)) Refuse(run, TerminalDeviceText(s.targetName));
  if (t.kind == TargetKind::kStandardOutput && t.streamFd < 0) {
    t.streamFd = run.host.TakeStandardOutput();
    if (t.streamFd < 0) Refuse(run, StandardOutputTerminalText());
  }
  // The working file's report would name a file the user never named.
  if (t.kind == TargetKind::kFile && ResolveForCreate(s.targetName).empty()) {
    RaiseRuntimeError(ENOENT, "CreateWavFile", Quoted(s.targetName));
  }
  t.workName = FreeHiddenName(WorkFolder(run), ".wav");
}

void GuardOutput(Run& run, bool createdByRun) {
  if (run.target.viaWorkFile) {
    GuardWorkFile(run, run.target.workName);
    // A third signal, which ends the program at once, takes it along too.
    signals::SetHalfWrittenFile(ResolveExisting(run.target.workName));
  } else {
    GuardPartialWav(run, run.settings.targetName, createdByRun);
  }
}

void DeliverOutput(Run& run) {
  OutputTarget& t = run.target;
  if (!t.viaWorkFile) return;
  // The finished WAV file again, to read from (and to turn into a state
  // file, should a signal come).
  DosFile& wav = run.output.wavFile;
  wav.Open(t.workName, DosFile::Mode::kReadWrite, "OpenWavFile");
  GuardWorkFile(run, t.workName);

  const Settings& s = run.settings;
  // The stems first: a signal meanwhile keeps the mix's working file as
  // the state file, from which the stems are delivered again.
  if (run.stems.On()) EncodeStems(run);
  // A stream is opened first: a pipe's reader is waited for before the work.
  const int streamFd = t.kind != TargetKind::kFile ? OpenStream(run) : -1;
  if (s.levels.noMix) {
    // The mix only set the stems' scale: its working file goes.
  } else if (s.outputFormat == OutputFormat::kWav) {
    CopyToStream(wav.fd(), streamFd);
    CloseStream(run, streamFd);
  } else {
    EncodeIntoHiddenFile(run, wav.fd(), run.output.dataBytes, TitleOf(run), streamFd);
    if (streamFd >= 0) {
      const std::string host = ResolveExisting(t.encodedName);
      const int encoded = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
      if (encoded < 0) RaiseRuntimeError(errno, "OpenEncodedFile", Quoted(t.encodedName));
      CopyToStream(encoded, streamFd);
      ::close(encoded);
      CloseStream(run, streamFd);
      RemoveQuietly(t.encodedName);
      t.encodedName.clear();
    } else {
      PlaceEncodedFile(run, run.settings.targetName);
    }
  }
  ReleaseGuard(run);
  wav.Close("CloseWavFile");
  DeleteDosFile(t.workName, "DeleteWorkFile");
  signals::SetHalfWrittenFile("");
}

void EncodeWorkFileInto(Run& run, int fd, int32_t dataBytes, const std::string& title, const std::string& target) {
  EncodeIntoHiddenFile(run, fd, dataBytes, title, -1);
  PlaceEncodedFile(run, target);
}

std::string NewWorkFileName(const Run& run) { return FreeHiddenName(WorkFolder(run), ".wav"); }

void RemoveOutputLeftovers(Run& run) noexcept {
  RemoveQuietly(run.target.encodedName);
  run.target.encodedName.clear();
}

}  // namespace kmx2
