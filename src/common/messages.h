#pragma once
// The program's texts in the user's language. A text is written in the code
// in English and looked up by that English text in the catalogue of the
// chosen language (po/LL.po, built into the program); without a
// translation the English text shows. The texts are code page 437, as all
// of the program's texts.
//
// Adding a text: write Tr("English text") where it is shown (Tr("File
// \"%1\" not found!", {name}) for one with values), and its entry in po/de.po
// and po/kmx2.pot. The same English text meaning two things in another
// language gets a context: TrIn("after a message", "KMX2 aborted.").
#include <initializer_list>
#include <string>
#include <string_view>

namespace kmx2 {

// The text in the chosen language; the pointer stays valid for the whole run.
const char* Tr(const char* english);
const char* TrIn(const char* context, const char* english);
// The text with %1, %2, ... replaced by the values, in their order.
std::string Tr(const char* english, std::initializer_list<std::string_view> values);
std::string TrIn(const char* context, const char* english, std::initializer_list<std::string_view> values);
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values);

// The language of the texts: "en" (the texts as written) or the name of a
// built-in catalogue ("de"). An unknown name chooses English.
void SelectLanguage(std::string_view language);
std::string_view SelectedLanguage();
bool HasCatalogue(std::string_view language);

// The keys that answer a yes/no question: the language's own (y or j), and
// the other one too.
bool IsYesKey(int code);
bool IsNoKey(int code);

}  // namespace kmx2
