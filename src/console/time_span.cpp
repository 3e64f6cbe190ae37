#include "console/time_span.h"

namespace kmx2 {

// Placeholder until the time texts land.
std::string TimeSpanText(int32_t seconds) { return std::to_string(seconds); }

}  // namespace kmx2
