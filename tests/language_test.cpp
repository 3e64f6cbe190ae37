// The language of the texts: the choice from the environment, the built-in
// catalogue, and the texts in English. This file also makes German the
// language of the whole test binary: the other tests check today's texts as
// a German locale shows them.
#include <gtest/gtest.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/language_choice.h"
#include "common/message_tables.h"
#include "common/messages.h"
#include "console/time_span.h"
#include "support/language.h"

namespace kmx2 {
namespace {

// The comma expression runs SelectLanguage while the globals of this file are initialised and then
// yields true, so the variable exists only for that side effect. A test that needs English has to
// put a ScopedLanguage of its own around its checks.
[[maybe_unused]] const bool kGermanForAllTests = (SelectLanguage("de"), true);

// The rows fix an order: LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, the first one set deciding.
// LANGUAGE counts only when the locale from the other three is not C, which is why LANGUAGE=de
// alone still gives "en". With LANGUAGE=fr:de_CH:en the entry fr has no catalogue, and de_CH is
// cut to de, which has one, so the search ends there.
TEST(ChooseLanguage, FollowsTheVariablesAsGnuProgramsDo) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    const char* language;
  };
  const Case cases[] = {
      {"nothing set: the C locale", {}, "en"},
      {"LANG German", {{"LANG", "de_DE.UTF-8"}}, "de"},
      {"LANG Austrian, no codeset", {{"LANG", "de_AT"}}, "de"},
      {"LANG with a modifier", {{"LANG", "de_DE@euro"}}, "de"},
      {"LANG English", {{"LANG", "en_GB.UTF-8"}}, "en"},
      {"LANG French: no catalogue", {{"LANG", "fr_FR.UTF-8"}}, "en"},
      {"LANG C", {{"LANG", "C"}}, "en"},
      {"LANG POSIX", {{"LANG", "POSIX"}}, "en"},
      {"LANG C.UTF-8", {{"LANG", "C.UTF-8"}}, "en"},
      {"LC_MESSAGES over LANG", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, "de"},
      {"LC_ALL over LC_MESSAGES", {{"LC_MESSAGES", "de_DE.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, "en"},
      {"LC_ALL C over a German LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, "en"},
      {"an empty LC_ALL is not set", {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, "de"},
      {"LANGUAGE first", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de"}}, "de"},
      {"LANGUAGE over LC_ALL", {{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "en"}}, "en"},
      {"LANGUAGE: the first one there", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de_CH:en"}}, "de"},
      {"LANGUAGE: none there, the locale", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:it"}}, "de"},
      {"LANGUAGE ignored in the C locale", {{"LANGUAGE", "de"}}, "en"},
      {"LANGUAGE ignored under LC_ALL=C", {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}, {"LANGUAGE", "de"}}, "en"},
      {"LANGUAGE empty entries", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "::de"}}, "de"},
  };
  // English has no catalogue here either, yet LANGUAGE=en must win over LC_ALL=de_DE.UTF-8: the
  // choice has to accept "en" without a yes from this function.
  const auto has = [](const std::string& language) { return language == "de"; };
  for (const Case& c : cases) {
    // Answers as getenv does: a null pointer for a variable that is not set, and "" for one set to
    // nothing, so that the row with the empty LC_ALL tests a case of its own. The pointer leads
    // into the map of the case, which outlives the call.
    const auto variable = [&](const char* name) -> const char* {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(ChooseLanguage(variable, has), c.language) << c.what;
  }
}

TEST(ChooseLanguage, AWholeLocaleNameBeforeItsLanguage) {
  // Both names have a catalogue, so only the order of the questions decides. pt_BR.UTF-8 loses its
  // codeset and is found whole; pt_PT is not there and falls back to pt.
  const auto has = [](const std::string& language) { return language == "pt_BR" || language == "pt"; };
  const auto brazil = [](const char* name) -> const char* { return std::string(name) == "LANG" ? "pt_BR.UTF-8" : nullptr; };
  const auto portugal = [](const char* name) -> const char* { return std::string(name) == "LANG" ? "pt_PT.UTF-8" : nullptr; };
  EXPECT_EQ(ChooseLanguage(brazil, has), "pt_BR");
  EXPECT_EQ(ChooseLanguage(portugal, has), "pt");
}

TEST(Messages, GermanIsBuiltInAndEnglishIsTheCode) {
  EXPECT_TRUE(HasCatalogue("de"));
  testing::ScopedLanguage german("de");
  EXPECT_STREQ(Tr("Sequencer: "), "Sequenzer: ");
  // The hex escape ends by itself before the t, which is no hex digit. A letter from a to f in
  // that place would be read as part of the number.
  EXPECT_STREQ(Tr("Estimating the length..."), "Sch\x84tze Dauer...");  // code page 437
  // The context is part of the key: the same English text is translated with its context and comes
  // back unchanged without it, as a text in no catalogue does.
  EXPECT_STREQ(TrIn("after a message", "KMX2 aborted."), "KMX2 abgebrochen.");
  EXPECT_STREQ(Tr("KMX2 aborted."), "KMX2 aborted.");
  EXPECT_STREQ(Tr("no such text in any catalogue"), "no such text in any catalogue");
  {
    testing::ScopedLanguage english("en");
    EXPECT_STREQ(TrIn("after a message", "KMX2 aborted."), "KMX2 aborted.");
    EXPECT_STREQ(Tr("Sequencer: "), "Sequencer: ");
  }
  // A language without a catalogue is not kept under its own name but becomes "en".
  testing::ScopedLanguage unknown("xx");
  EXPECT_EQ(SelectedLanguage(), "en");
}

TEST(Messages, ValuesFillTheirPlaces) {
  // Places go by number, not by order, and may repeat. With two values given, %3 becomes nothing
  // and leaves its two blanks side by side, while a % without a digit after it stays as it is.
  EXPECT_EQ(FillIn("%2 before %1, %1 again; %3 has no value, 100%", {"a", "b"}), "b before a, a again;  has no value, 100%");
}

TEST(Messages, YesAndNoKeysOfBothLanguages) {
  // Both y and j mean yes while German is the language, and no key may be in both sets. The cast
  // makes a failure show the letter instead of its number.
  for (int key : {'y', 'Y', 'j', 'J'}) EXPECT_TRUE(IsYesKey(key) && !IsNoKey(key)) << char(key);
  for (int key : {'n', 'N'}) EXPECT_TRUE(IsNoKey(key) && !IsYesKey(key)) << char(key);
  EXPECT_FALSE(IsYesKey('a') || IsNoKey('a'));
}

TEST(TimeSpanText, SpokenInEnglish) {
  testing::ScopedLanguage english("en");
  struct Case { int32_t seconds; const char* text; };
  // Parts that are zero are left out of the words but not of the digits: 3660 is 1 hour and 1
  // minute, with no seconds named. 7322 is 2 x 3600 + 2 x 60 + 2 and shows the plurals and the
  // comma before the last "and".
  const Case cases[] = {
      {1, "0:00:01 (1 second)"},
      {61, "0:01:01 (1 minute and 1 second)"},
      {3660, "1:01:00 (1 hour and 1 minute)"},
      {7322, "2:02:02 (2 hours, 2 minutes and 2 seconds)"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeSpanText(c.seconds), c.text) << c.seconds;
}

// Adjacent string literals from `at` on (blanks between them), joined, C
// escapes resolved; false when none begins there. Read by hand: a regular
// expression recurses once per character, and the help text is thousands of
// them (too deep for the sanitizer build's stack).
bool ReadLiterals(const std::string& code, size_t& at, std::string& out) {
  // The cast is needed because isspace is undefined for negative values, which bytes above 127 are
  // where char is signed.
  const auto skipBlanks = [&](size_t i) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    return i;
  };
  size_t i = skipBlanks(at);
  // Leaves before anything is changed: on false both `at` and `out` are as the caller had them.
  if (i >= code.size() || code[i] != '"') return false;
  out.clear();
  while (i < code.size() && code[i] == '"') {
    // Starts by stepping over the opening quote and stops on the closing one, so "ab" "c" is
    // joined to abc in two rounds of the outer loop.
    for (++i; i < code.size() && code[i] != '"'; ++i) {
      char c = code[i];
      // The backslash takes the next character with it, so an escaped quote does not end the
      // literal. Other than n and t, an escaped character stands for itself.
      if (c == '\\' && i + 1 < code.size()) {
        c = code[++i];
        c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
      }
      out += c;
    }
    i = skipBlanks(i + 1);
  }
  // Now past the blanks after the last literal, where the caller looks for a comma. It can lie
  // beyond the end of the code, so it has to be checked before use.
  at = i;
  return true;
}

// The texts of the code: every Tr("...") and TrIn("context", "...") with
// literal texts (adjacent literals joined), C escapes resolved.
std::vector<std::pair<std::string, std::string>> TextsInTheCode() {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(KMX2_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    const std::string code = source.str();
    for (size_t found = code.find("Tr"); found != std::string::npos; found = code.find("Tr", found + 2)) {
      // A letter, digit or underscore before it makes this the tail of a longer name. Longer names
      // that begin with Tr drop out below, where the bracket is missing.
      if (found > 0 && (std::isalnum(static_cast<unsigned char>(code[found - 1])) || code[found - 1] == '_')) continue;
      const bool withContext = code.compare(found + 2, 3, "In(") == 0;
      if (!withContext && code.compare(found + 2, 1, "(") != 0) continue;
      // Past "TrIn(" or "Tr(", to where the first literal may begin.
      size_t at = found + (withContext ? 5 : 3);
      std::string first, second;
      if (!ReadLiterals(code, at, first)) continue;
      if (!withContext) {
        // An empty context marks a plain Tr, and is compared as such with the entries of the
        // catalogue.
        texts.emplace_back(std::string(), first);
        continue;
      }
      if (at >= code.size() || code[at] != ',') continue;  // the text is no literal
      ++at;
      if (ReadLiterals(code, at, second)) texts.emplace_back(first, second);
    }
  }
  return texts;
}

TEST(Messages, EveryTextOfTheCodeIsInTheGermanCatalogue) {
  const LanguageTable* german = nullptr;
  for (size_t i = 0; i < kLanguageTableCount; ++i) {
    if (std::string(kLanguageTables[i].language) == "de") german = &kLanguageTables[i];
  }
  ASSERT_NE(german, nullptr);
  const auto texts = TextsInTheCode();
  // Without this floor a search that finds nothing would let the loop below pass with no text
  // checked.
  EXPECT_GT(texts.size(), 50u) << "the search for the texts finds them";
  for (const auto& [context, english] : texts) {
    bool found = false;
    for (size_t i = 0; i < german->count && !found; ++i) {
      // Both parts must agree: an entry with the same English text under another context does not
      // count.
      found = context == german->entries[i].context && english == german->entries[i].id;
    }
    // EXPECT rather than ASSERT, so one run names all the texts that are lacking.
    EXPECT_TRUE(found) << "po/de.po lacks " << (context.empty() ? "" : "[" + context + "] ") << english;
  }
}

}  // namespace
}  // namespace kmx2
