#pragma once
// Lets a test run the mixer's loops on the portable path (or on the AVX2 one
// where the processor has it) and puts the setting back afterwards.
#include "common/wide_vectors.h"

namespace kmx2::testing {

class WideVectorsSetting {
 public:
  explicit WideVectorsSetting(bool allowed) : before_(AllowWideVectors(allowed)) {}
  ~WideVectorsSetting() { AllowWideVectors(before_); }
  WideVectorsSetting(const WideVectorsSetting&) = delete;
  WideVectorsSetting& operator=(const WideVectorsSetting&) = delete;

 private:
  bool before_;
};

// The paths a test of the loops runs on: the machine's own first.
inline const char* PathName(bool wide) { return wide && WideVectorsOn() ? " (AVX2)" : " (portable)"; }

}  // namespace kmx2::testing
