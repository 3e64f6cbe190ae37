#include "output/block_writer.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until the block writer lands.
int BytesPerFrame(const Settings& s) { return (s.stereo ? 2 : 1) * (s.eightBit ? 1 : 2); }
void WriteHeader(OutputState&, const Settings&) {}
void AllocateBlockBuffer(OutputState&, const Settings&, int32_t) {}
void WriteBlock(Run&) {}

}  // namespace kmx2
