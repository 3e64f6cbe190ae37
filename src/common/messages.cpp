/*
 * Looks texts up in a sorted table and fills values into them. The choice of table is one pointer
 * that SelectLanguage sets and the lookups read, so texts fetched before its first call are
 * English. The overloads with values translate first and fill in afterwards, so a translation may
 * reorder its placeholders.
 */
#include "common/messages.h"

#include <algorithm>
#include <cstring>

#include "common/message_tables.h"

namespace kmx2 {

namespace {

const LanguageTable* selected = nullptr;  // nullptr: English

// Tables with null entries are passed over, so HasCatalogue denies them and SelectLanguage falls
// back to English.
const LanguageTable* TableOf(std::string_view language) {
  for (size_t i = 0; i < kLanguageTableCount; ++i) {
    if (kLanguageTables[i].entries != nullptr && language == kLanguageTables[i].language) return &kLanguageTables[i];
  }
  return nullptr;
}

// Must order entries exactly as the tables are sorted, or the binary search in TrIn misses them.
int Compare(const MessageEntry& e, const char* context, const char* id) {
  const int byContext = std::strcmp(e.context, context);
  return byContext != 0 ? byContext : std::strcmp(e.id, id);
}

}  // namespace

const char* TrIn(const char* context, const char* english) {
  if (selected == nullptr) return english;
  const MessageEntry* end = selected->entries + selected->count;
  const MessageEntry* found = std::lower_bound(selected->entries, end, 0, [&](const MessageEntry& e, int) {
    return Compare(e, context, english) < 0;
  });
  // The search stops at the first entry not below the key, which may be another text, hence the
  // equality test.
  return found != end && Compare(*found, context, english) == 0 ? found->text : english;
}

const char* Tr(const char* english) { return TrIn("", english); }

std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // "%10" reads as %1 followed by 0; a % without a digit from 1 to 9 stays. A number beyond the
    // values yields nothing.
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const size_t k = static_cast<size_t>(pattern[i + 1] - '1');
      if (k < values.size()) out += values.begin()[k];
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Tr(const char* english, std::initializer_list<std::string_view> values) {
  return FillIn(Tr(english), values);
}

std::string TrIn(const char* context, const char* english, std::initializer_list<std::string_view> values) {
  return FillIn(TrIn(context, english), values);
}

void SelectLanguage(std::string_view language) { selected = TableOf(language); }

std::string_view SelectedLanguage() { return selected == nullptr ? "en" : selected->language; }

bool HasCatalogue(std::string_view language) { return TableOf(language) != nullptr; }

bool IsYesKey(int code) { return code == 'y' || code == 'Y' || code == 'j' || code == 'J'; }
bool IsNoKey(int code) { return code == 'n' || code == 'N'; }

}  // namespace kmx2
