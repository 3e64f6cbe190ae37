/*
 * Splits a number of seconds into hours, minutes and seconds, building a clock figure and a
 * translated wording side by side.
 */
#include "console/time_span.h"

#include "common/messages.h"

namespace kmx2 {

std::string TimeSpanText(int32_t seconds) {
  std::string spoken;
  std::string clock = "0";
  const int32_t h = seconds / 3600;
  if (h > 0) {
    spoken = Tr(h != 1 ? "%1 hours" : "%1 hour", {std::to_string(h)});
    clock = std::to_string(h);
  }
  clock += ":";
  int32_t r = h > 0 ? seconds - h * 3600 : seconds;
  const int32_t m = r / 60;
  if (m > 0) {
    // A comma only if seconds still follow: 3720 gives "1 hour and 2 minutes", 3725 "1 hour, 2
    // minutes and 5 seconds".
    if (!spoken.empty()) spoken += r - m * 60 > 0 ? ", " : Tr(" and ");
    spoken += Tr(m != 1 ? "%1 minutes" : "%1 minute", {std::to_string(m)});
    if (m < 10) clock += '0';
    clock += std::to_string(m);
    r -= m * 60;
  } else {
    clock += "00";
  }
  clock += ":";
  // With no minutes, r was below 60 already.
  if (r > 0) {
    if (!spoken.empty()) spoken += Tr(" and ");
    spoken += Tr(r != 1 ? "%1 seconds" : "%1 second", {std::to_string(r)});
    if (r < 10) clock += '0';
    clock += std::to_string(r);
  } else {
    clock += "00";
  }
  // Ten characters hold up to 9999:59:59.
  if (clock.size() > 10) clock.resize(10);
  // Under a second there is nothing to say: no empty parentheses.
  return spoken.empty() ? clock : clock + " (" + spoken + ")";
}

}  // namespace kmx2
