#pragma once
// Which language the program speaks, from the environment as GNU programs
// read it, without any locale installed: the locale of messages is the first
// non-empty of LC_ALL, LC_MESSAGES and LANG ("C" when none is set); in the
// C or POSIX locale the texts are English and LANGUAGE is not consulted;
// otherwise LANGUAGE, a colon-separated list of languages in order of
// preference, comes first, then the locale. A name matches a catalogue as a
// whole ("pt_BR") or by its language ("de" of de_AT.UTF-8@euro); "en"
// matches English. Nothing that matches: English.
#include <functional>
#include <string>

namespace kmx2 {

// `has` tells whether a catalogue of that name exists (English always does).
std::string ChooseLanguage(const std::function<const char*(const char*)>& variable,
                           const std::function<bool(const std::string&)>& has);

// The choice from this process's environment and the built-in catalogues.
std::string LanguageOfEnvironment();

}  // namespace kmx2
