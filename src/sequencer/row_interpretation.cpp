#include "sequencer/row_interpretation.h"

#include "module/pattern_decoder.h"
#include "sequencer/effect_codes.h"
#include "sequencer/instrument_effects.h"
#include "sequencer/note_effects.h"
#include "sequencer/voice_context.h"
#include "sequencer/volume_effects.h"

namespace kmx2 {
namespace {

constexpr uint8_t kNoteOff = 255;
constexpr uint8_t kTargetOnly = 128;  // a note with the top bit set is a slide target

}  // namespace

void InitTracks(TrackStates& tracks) {
  for (int t = 1; t <= 32; ++t) {
    TrackState& r = tracks[t];
    r.position = Real48();
    r.volumeStart = r.volume = 0;
    r.sample = 0;
    r.stepStart = r.step = r.noteStart = r.note = Real48();
    r.panStart = r.pan = (t % 2 == 0) ? 0 : 255;
    r.looped = false;
    r.startDelay = 0;
    r.direction = 1;
    r.lastSample = 0;
  }
}

void InterpretRow(TrackState& r, const uint8_t* cells, const VoiceContext& context, bool& noteEnded) {
  auto cell = [cells](CellColumn column) { return cells[column]; };
  const uint8_t instrument = cell(kInstrument);
  const uint8_t note = cell(kNote);
  const uint8_t volume = cell(kVolume);

  if (instrument > 0) {  // an instrument is struck: its sample starts afresh
    const SampleInfo& s = context.song->samples[instrument];
    noteEnded = true;
    r.sample = instrument;
    r.lastSample = instrument;
    r.looped = s.looped;
    r.volumeStart = s.volume > 0 ? static_cast<uint8_t>(s.volume - 1) : 0;
    r.volume = r.volumeStart;
    r.position = Real48();
    r.direction = 1;
    r.volumeBase = r.volume;
  }
  if (note >= 1 && note <= kHighestNote) {
    // A note without an instrument changes the pitch of the sample that is
    // playing; its position goes on from where it is.
    r.stepStart = TrackNoteStep(context, r, Real48(note));
    r.step = r.stepStart;
    r.noteStart = r.note = r.noteCentre = Real48(note);
    r.notePhase = Real48();
    r.advancing = true;
    r.pauseCount = r.pauseLength;
    r.playCount = r.playLength;
  }
  const uint8_t target = note >= kTargetOnly ? static_cast<uint8_t>(note - kTargetOnly) : 0;
  if (volume > 0) {
    r.volumeStart = static_cast<uint8_t>(volume - 1);
    r.volume = r.volumeStart;
    r.volumeBase = r.volume;
  }
  r.volumeVibrato = kNoVibrato;
  r.panVibrato = false;
  r.noteVibrato = kNoVibrato;

  ApplyInstrumentEffect(r, context, cell(kInstrumentEffect), cell(kInstrumentParam), noteEnded);

  if (note == kNoteOff) {  // the sample, position and volume stay
    noteEnded = true;
    r.stepStart = r.step = r.noteStart = r.note = Real48();
  }
  r.pausing = false;
  r.cutting = false;
  r.gating = false;

  ApplyNoteEffect(r, context, cell(kNoteEffect), cell(kNoteParam), target);
  if (!r.pausing) r.advancing = true;

  ApplyVolumeEffect(r, context.blockLength, cell(kVolumeEffect), cell(kVolumeParam));
  // Outside a row with the volume gate the track is never held muted.
  if (!r.gating) r.audible = true;
  if (instrument > 0) {
    r.audible = true;
    r.soundCount = 0;
    r.muteCount = r.muteLength;
  }
}

}  // namespace kmx2
