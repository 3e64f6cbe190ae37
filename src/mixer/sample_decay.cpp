#include "mixer/sample_decay.h"

#include <cstring>

#include "control/run.h"

namespace kmx2 {

// Placeholder until sample decay lands.
void StoreDecaySlot(const DecaySlot&, uint8_t out[kDecaySlotBytes]) { std::memset(out, 0, kDecaySlotBytes); }
DecaySlot LoadDecaySlot(const uint8_t*) { return DecaySlot{}; }
void ClearDecaySlots(DecayArea& area) { for (int i = 1; i <= kDecaySlots; ++i) area.Slot(i).track = 0; }
void TakeSnapshot(Run&, int) {}
bool DecayWanted(const Run&, int) { return false; }
void StartDecay(Run&, int) {}
void EmptySnapshot(DecayArea&, int) {}
void MixDecay(Run&) {}

}  // namespace kmx2
