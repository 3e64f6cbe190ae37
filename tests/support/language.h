#pragma once
// The language of the program's texts for a test. The test binaries speak
// German unless a test says otherwise: today's texts are checked as a German
// locale shows them.
#include <string>

#include "common/messages.h"

namespace kmx2::testing {

// The language for the lifetime of this object, then the one before.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* language) : before_(SelectedLanguage()) { SelectLanguage(language); }
  ~ScopedLanguage() { SelectLanguage(before_); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  std::string before_;
};

}  // namespace kmx2::testing
