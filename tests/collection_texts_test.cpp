// The collection screen's texts fit their fields in every language: a text
// that does not fit is cut (a state, a detail) or runs over the edge of the
// screen (the totals, the menu).
#include "collection/collection_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/language.h"

namespace kmx2 {
namespace {

namespace texts = collection_texts;

TEST(CollectionTexts, FitTheScreenInBothLanguages) {
  for (const char* language : {"en", "de"}) {
    const testing::ScopedLanguage chosen(language);
    SCOPED_TRACE(language);
    struct Field {
      std::string text;
      size_t width;
    };
    const Field fields[] = {
        // The song rows: a state column of 9, a detail column of 23.
        {texts::StateRunning(), 9},
        {texts::StateDone(), 9},
        {texts::StateRefused(), 9},
        {texts::StateInterrupted(), 9},
        {texts::StateWaiting(), 9},
        {texts::Estimating(), 23},
        {texts::PositionLeft(255, 255, "999:59"), 23},
        // From column 3 to 80, with numbers as large as a call's.
        {texts::ScreenTitle(), 78},
        {texts::ScreenTotals(9999, 9999, 64, 9999, 9999), 78},
        {texts::ScreenTimeLeft("9999:59"), 78},
        // The menu from column 5.
        {"   " + texts::MenuTitle(), 76},
        {texts::MenuInterrupt(), 76},
        {texts::MenuContinue(), 76},
    };
    for (const Field& f : fields) EXPECT_LE(f.text.size(), f.width) << f.text;
  }
}

TEST(CollectionTexts, GermanUnderGermanEnglishOtherwise) {
  const testing::ScopedLanguage german("de");
  EXPECT_EQ(texts::StateRunning(), "l\x84uft");  // code page 437
  EXPECT_EQ(texts::Started("a.dmf", 1, 2), "\"a.dmf\" gestartet (1 von 2).");
  const testing::ScopedLanguage english("en");
  EXPECT_EQ(texts::StateRunning(), "running");
  EXPECT_EQ(texts::Started("a.dmf", 1, 2), "Started \"a.dmf\" (1 of 2).");
}

}  // namespace
}  // namespace kmx2
