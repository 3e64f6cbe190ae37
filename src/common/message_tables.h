#pragma once
// The translations built into the program from po/*.po (made at build time
// by tools/po_table.cpp). Only messages.cpp reads them.
#include <cstddef>

namespace kmx2 {

struct MessageEntry {
  const char* context;  // msgctxt, "" without one
  const char* id;       // the English text
  const char* text;     // its translation, code page 437
};

struct LanguageTable {
  const char* language;  // the .po file's name: "de"
  const MessageEntry* entries;  // sorted by context, then id (byte order)
  size_t count;
};

extern const LanguageTable kLanguageTables[];
extern const size_t kLanguageTableCount;

}  // namespace kmx2
