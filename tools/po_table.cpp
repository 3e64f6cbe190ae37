// Turns the message catalogues (po/LL.po, gettext's text form) into one C++
// source with a table per language, built into the program: no catalogue has
// to be installed, and a language is added by adding its .po file.
//
//   kmx2_po_table OUTPUT.cpp po/de.po [po/fr.po ...]
//
// Each table holds (context, English text, translation) sorted by context
// and English text, the texts in code page 437 as the program keeps them
// (a letter that code page 437 lacks stays UTF-8). Entries without a
// translation are left out: the English text stands for them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

struct Entry {
  std::string context, id, text;
};

struct Catalogue {
  std::string language;
  std::vector<Entry> entries;
};

[[noreturn]] void Fail(const std::string& where, int line, const std::string& what) {
  std::cerr << where << ":" << line << ": " << what << "\n";
  std::exit(1);
}

// The text of one quoted piece ("...") with its escapes resolved.
std::string Unquote(const std::string& piece, const std::string& where, int line) {
  const size_t first = piece.find('"');
  const size_t last = piece.rfind('"');
  if (first == std::string::npos || last == first) Fail(where, line, "a quoted text was expected");
  std::string out;
  for (size_t i = first + 1; i < last; ++i) {
    if (piece[i] != '\\') {
      out += piece[i];
      continue;
    }
    if (++i >= last) Fail(where, line, "a lone backslash");
    switch (piece[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default: Fail(where, line, std::string("unknown escape \\") + piece[i]);
    }
  }
  return out;
}

Catalogue ReadCatalogue(const std::filesystem::path& path) {
  const std::string where = path.string();
  std::ifstream in(path);
  if (!in) Fail(where, 0, "cannot be read");
  Catalogue c;
  c.language = path.stem().string();
  Entry current;
  std::string* field = nullptr;  // the keyword whose text continues on the next lines
  bool any = false;
  auto finish = [&] {
    if (any && !current.id.empty() && !current.text.empty()) c.entries.push_back(current);
    current = Entry{};
    field = nullptr;
    any = false;
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
      if (start == std::string::npos) finish();
      continue;
    }
    const std::string rest = line.substr(start);
    auto keyword = [&](const char* word, std::string& target) {
      const size_t n = std::char_traits<char>::length(word);
      if (rest.compare(0, n, word) != 0 || (rest.size() > n && rest[n] != ' ' && rest[n] != '\t')) return false;
      target = Unquote(rest.substr(n), where, number);
      field = &target;
      any = true;
      return true;
    };
    if (rest[0] == '"') {
      if (field == nullptr) Fail(where, number, "text without a keyword");
      *field += Unquote(rest, where, number);
    } else if (rest.rfind("msgctxt", 0) == 0) {
      if (any) finish();
      keyword("msgctxt", current.context);
    } else if (rest.rfind("msgid_plural", 0) == 0 || rest.rfind("msgstr[", 0) == 0) {
      Fail(where, number, "plural forms are not used by this program");
    } else if (rest.rfind("msgid", 0) == 0) {
      if (any && !current.id.empty()) finish();
      keyword("msgid", current.id);
    } else if (!keyword("msgstr", current.text)) {
      Fail(where, number, "unknown keyword");
    }
  }
  finish();

  std::set<std::pair<std::string, std::string>> seen;
  for (Entry& e : c.entries) {
    if (!seen.insert({e.context, e.id}).second) Fail(where, 0, "the text \"" + e.id + "\" is there twice");
    for (std::string* t : {&e.context, &e.id, &e.text}) {
      std::string cp437;
      if (!kmx2::IsUtf8Text(*t)) Fail(where, 0, "not UTF-8: \"" + *t + "\"");
      if (kmx2::Utf8TextToCp437(*t, cp437)) *t = cp437;
    }
  }
  std::sort(c.entries.begin(), c.entries.end(), [](const Entry& a, const Entry& b) {
    return a.context != b.context ? a.context < b.context : a.id < b.id;
  });
  return c;
}

// A C++ string literal; every byte outside printable ASCII as a three-digit
// octal escape, which never swallows a following digit.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch >= 32 && ch < 127 && ch != '?') {
      out += static_cast<char>(ch);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", ch);
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kmx2_po_table OUTPUT.cpp [LL.po ...]\n";
    return 2;
  }
  std::vector<Catalogue> catalogues;
  for (int i = 2; i < argc; ++i) catalogues.push_back(ReadCatalogue(argv[i]));

  std::ostringstream out;
  out << "// Made by kmx2_po_table from the po/ folder; edit the .po files, not this.\n"
      << "#include \"common/message_tables.h\"\n\nnamespace kmx2 {\n\nnamespace {\n";
  for (size_t k = 0; k < catalogues.size(); ++k) {
    const Catalogue& c = catalogues[k];
    out << "\nconstexpr MessageEntry kEntries" << k << "[] = {\n";
    for (const Entry& e : c.entries) {
      out << "    {" << Literal(e.context) << ", " << Literal(e.id) << ", " << Literal(e.text) << "},\n";
    }
    if (c.entries.empty()) out << "    {\"\", \"\", \"\"},\n";
    out << "};\n";
  }
  out << "\n}  // namespace\n\nconst LanguageTable kLanguageTables[] = {\n";
  for (size_t k = 0; k < catalogues.size(); ++k) {
    const Catalogue& c = catalogues[k];
    out << "    {" << Literal(c.language) << ", kEntries" << k << ", " << c.entries.size() << "},\n";
  }
  if (catalogues.empty()) out << "    {\"\", nullptr, 0},\n";
  out << "};\nconst size_t kLanguageTableCount = " << catalogues.size() << ";\n\n}  // namespace kmx2\n";

  // Written only when it changed, so that a build after touching a .po file
  // without a change of text compiles nothing again.
  const std::string text = out.str();
  std::ifstream old(argv[1], std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (before == text) return 0;
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  return file ? 0 : 1;
}
