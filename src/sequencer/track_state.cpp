/*
 * Converts a track's record to and from its stored bytes through a single table that names each
 * member with its byte offset and size. Storing and loading both go through that table, so the two
 * directions cannot drift apart, and the order or padding of the struct in memory has no bearing
 * on the stored form. The entries leave no gaps: each offset is the previous offset plus its size,
 * up to 174 + 4 = 178. Inserting or resizing a field therefore shifts every later offset and
 * changes the stored format.
 */
#include "sequencer/track_state.h"

#include "common/field_layout.h"

namespace kmx2 {
namespace {

// The 178-byte record as the state file keeps it, field after field.
using TrackStateLayout = FieldLayout<TrackState, kTrackStateBytes,
    Field<&TrackState::position, 0, 6>,
    Field<&TrackState::volumeStart, 6, 1>,
    Field<&TrackState::volume, 7, 1>,
    Field<&TrackState::sample, 8, 1>,
    Field<&TrackState::stepStart, 9, 6>,
    Field<&TrackState::step, 15, 6>,
    Field<&TrackState::noteStart, 21, 6>,
    Field<&TrackState::note, 27, 6>,
    Field<&TrackState::panStart, 33, 1>,
    Field<&TrackState::pan, 34, 1>,
    Field<&TrackState::looped, 35, 1>,
    Field<&TrackState::startDelay, 36, 4>,
    Field<&TrackState::direction, 40, 1>,
    Field<&TrackState::lastSample, 41, 1>,
    Field<&TrackState::volumeRamp, 42, 1>,
    Field<&TrackState::panRamp, 43, 1>,
    Field<&TrackState::glide, 44, 1>,
    Field<&TrackState::volumeVibrato, 45, 1>,
    Field<&TrackState::panVibrato, 46, 1>,
    Field<&TrackState::noteVibrato, 47, 1>,
    Field<&TrackState::notePhase, 48, 6>,
    Field<&TrackState::notePhaseStep, 54, 6>,
    Field<&TrackState::noteDepth, 60, 6>,
    Field<&TrackState::arpeggio, 66, 1>,
    Field<&TrackState::arpeggioCount, 67, 4>,
    Field<&TrackState::arpeggioPhase, 71, 1>,
    Field<&TrackState::arpeggioStep1, 72, 6>,
    Field<&TrackState::arpeggioStep2, 78, 6>,
    Field<&TrackState::noteCentre, 84, 6>,
    Field<&TrackState::panCentre, 90, 1>,
    Field<&TrackState::volumeBase, 91, 1>,
    Field<&TrackState::pauseLength, 92, 4>,
    Field<&TrackState::playLength, 96, 4>,
    Field<&TrackState::pauseCount, 100, 4>,
    Field<&TrackState::playCount, 104, 4>,
    Field<&TrackState::advancing, 108, 1>,
    Field<&TrackState::pausing, 109, 1>,
    Field<&TrackState::cutting, 110, 1>,
    Field<&TrackState::cutCount, 111, 4>,
    Field<&TrackState::muteCount, 115, 4>,
    Field<&TrackState::soundCount, 119, 4>,
    Field<&TrackState::muteLength, 123, 4>,
    Field<&TrackState::soundLength, 127, 4>,
    Field<&TrackState::gating, 131, 1>,
    Field<&TrackState::audible, 132, 1>,
    Field<&TrackState::panDepth, 133, 6>,
    Field<&TrackState::panPhase, 139, 6>,
    Field<&TrackState::panPhaseStep, 145, 6>,
    Field<&TrackState::volumePhase, 151, 6>,
    Field<&TrackState::volumeDepth, 157, 6>,
    Field<&TrackState::volumePhaseStep, 163, 6>,
    Field<&TrackState::retrigger, 169, 1>,
    Field<&TrackState::retriggerCount, 170, 4>,
    Field<&TrackState::retriggerLength, 174, 4>>;

}  // namespace

// The array bound in the parameter is not enforced by the language, as it decays to a pointer: the
// caller must provide room for all 178 bytes.
void StoreTrackState(const TrackState& state, uint8_t out[kTrackStateBytes]) {
  TrackStateLayout::Store(state, out);
}

// Needs 178 readable bytes, and hands back a new record by value, so a caller's existing track
// changes only when the result is assigned to it.
TrackState LoadTrackState(const uint8_t in[kTrackStateBytes]) { return TrackStateLayout::Load(in); }

}  // namespace kmx2
