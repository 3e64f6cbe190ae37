/*
 * Picks the name of a catalogue, or "en", from environment variables. ChooseLanguage reaches
 * variables and catalogues only through its two callables, which LanguageOfEnvironment binds to
 * std::getenv and HasCatalogue. The locale decides first whether LANGUAGE counts, and Match then
 * tests one name at a time until one fits.
 */
#include "common/language_choice.h"

#include <algorithm>
#include <cstdlib>

#include "common/messages.h"

namespace kmx2 {

namespace {

// Unset and empty variables both come out as "", so callers need one test only; building a string
// from nullptr would be undefined.
std::string Value(const std::function<const char*(const char*)>& variable, const char* name) {
  const char* value = variable(name);
  return value == nullptr ? std::string() : std::string(value);
}

// "de_DE.UTF-8@euro": the whole name without codeset and modifier
// ("de_DE"), and its language ("de").
std::string WithoutCodeset(const std::string& name) { return name.substr(0, name.find_first_of(".@")); }
std::string LanguagePart(const std::string& name) { return name.substr(0, name.find_first_of("_.@")); }

bool IsCLocale(const std::string& locale) {
  const std::string base = WithoutCodeset(locale);
  return base == "C" || base == "POSIX";
}

// The catalogue a name asks for, or "" when none fits.
std::string Match(const std::string& name, const std::function<bool(const std::string&)>& has) {
  const std::string language = LanguagePart(name);
  if (language == "en") return "en";
  // The more specific name wins: de_AT.UTF-8 tries de_AT, then de.
  for (const std::string& candidate : {WithoutCodeset(name), language}) {
    if (!candidate.empty() && has(candidate)) return candidate;
  }
  return "";
}

}  // namespace

std::string ChooseLanguage(const std::function<const char*(const char*)>& variable,
                           const std::function<bool(const std::string&)>& has) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Value(variable, name);
    if (!locale.empty()) break;
  }
  if (locale.empty() || IsCLocale(locale)) return "en";
  const std::string preferred = Value(variable, "LANGUAGE");
  for (size_t start = 0; start < preferred.size();) {
    // After the last colon find gives npos, which min cuts to the size: "fr:de" runs with start 0,
    // then 3, and 6 ends the loop.
    const size_t colon = std::min(preferred.find(':', start), preferred.size());
    const std::string found = Match(preferred.substr(start, colon - start), has);
    if (!found.empty()) return found;
    start = colon + 1;
  }
  const std::string found = Match(locale, has);
  return found.empty() ? "en" : found;
}

std::string LanguageOfEnvironment() {
  return ChooseLanguage([](const char* name) { return std::getenv(name); },
                        [](const std::string& language) { return HasCatalogue(language); });
}

}  // namespace kmx2
