#pragma once
#include <cstdint>
#include <string>

namespace kmx2 {

// "1:01:01 (1 Stunde, 1 Minute und 1 Sekunde)"
std::string TimeSpanText(int32_t seconds);

}  // namespace kmx2
