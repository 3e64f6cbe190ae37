/*
 * Turns tempo commands into row lengths in output frames. ApplyGlobalCommand updates the tempo and
 * the pattern's beat, and the row-length functions read both, so a row's command must be applied
 * before its length is computed. In BPM mode the estimate and the render share one formula; in
 * tick mode their divisors differ by one.
 */
#include "sequencer/row_timing.h"

#include <string>

#include "common/messages.h"
#include "module/pattern_decoder.h"
#include "sequencer/effect_codes.h"

namespace kmx2 {
namespace {

// (sampleRate x 60) / bpm / beat; sampleRate x 60 is a 32-bit product.
int32_t BpmRowLength(const Tempo& t, const PatternBuffer& p, int32_t sampleRate) {
  const int32_t perMinute = static_cast<int32_t>(static_cast<uint32_t>(sampleRate) * 60u);
  // At 48000 Hz, 120 BPM and beat 4 this is 2880000 / 120 / 4 = 6000 frames. The beat must not be
  // 0 here; RowHasNoBeat tells beforehand.
  return Round((Real48(perMinute) / Real48(t.bpm)) / Real48(p.beat));
}

}  // namespace

std::string TooSlowText(int64_t frames, int64_t limit) {
  return Tr("DMF too slow! (a row of %1 frames, at most %2)", {std::to_string(frames), std::to_string(limit)});
}

std::string TooManyBlocksText(int64_t blocks, int64_t limit) {
  return Tr("DMF too long! (%1 blocks, at most %2)", {std::to_string(blocks), std::to_string(limit)});
}

std::string TooBigText(int64_t bytes) {
  return Tr("DMF too long! (a WAV file of %1 bytes, at most %2)",
            {std::to_string(bytes), std::to_string(kMaxWavFileBytes)});
}

void SetTempoDefaults(Tempo& t) {
  t.tickMode = true;
  t.ticks = 32;
  t.bpm = 120;
}

void ApplyGlobalCommand(Tempo& t, PatternBuffer& p, uint16_t row) {
  t.tickDelay = 0;
  const GlobalEntry entry = p.globalTrack[row];
  const uint8_t param = entry.parameter;
  switch (static_cast<GlobalCommand>(entry.command)) {
    case GlobalCommand::kSetTicks:
      // Ticks and BPM are both kept at 1 or more, because row lengths divide by them.
      t.ticks = param < 1 ? 1 : param;
      t.tickMode = true;
      break;
    case GlobalCommand::kSetBpm:
      t.bpm = param < 1 ? 1 : param;
      t.tickMode = false;
      break;
    case GlobalCommand::kSetBeat:
      p.beat = param;  // 0 is kept; a BPM row then has no length
      break;
    case GlobalCommand::kTickDelay:
      t.tickDelay = param;
      break;
    case GlobalCommand::kSpeedUp: {
      // Changes the value the current mode uses; the mode itself stays.
      uint8_t& value = t.tickMode ? t.ticks : t.bpm;
      const uint16_t sum = static_cast<uint16_t>(value + param);
      value = sum > 255 ? 255 : static_cast<uint8_t>(sum);
      break;
    }
    case GlobalCommand::kSpeedDown: {
      uint8_t& value = t.tickMode ? t.ticks : t.bpm;
      // Signed, so a result below zero is seen: 5 - 10 gives -5 and is raised to 1.
      const int16_t difference = static_cast<int16_t>(value - param);
      value = difference < 1 ? 1 : static_cast<uint8_t>(difference);
      break;
    }
    default:
      break;
  }
}

int32_t EstimateRowLength(const Tempo& t, const PatternBuffer& p, int32_t sampleRate) {
  if (!t.tickMode) return BpmRowLength(t, p, sampleRate);
  return Round((Real48(sampleRate) / Real48(t.ticks)) * Real48(4));
}

int32_t RenderRowLength(const Tempo& t, const PatternBuffer& p, int32_t sampleRate) {
  if (!t.tickMode) return BpmRowLength(t, p, sampleRate);
  // 32 ticks at 48000 Hz give 48000 / 33 x 4, rounded to 5818 frames, where the estimate gives
  // 6000.
  const int32_t divisor = static_cast<int32_t>(t.ticks) + 1;  // 255 gives 256
  return Round((Real48(sampleRate) / Real48(divisor)) * Real48(4));
}

}  // namespace kmx2
