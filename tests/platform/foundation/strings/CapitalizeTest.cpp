#include "platform/foundation/StringFunctions.h"

#include <gtest/gtest.h>

TEST(Capitalize, AsThePlatformCapitalizes)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        {"title", "Title"},
        {"change title", "Change Title"},
        {"hELLO wORLD", "Hello World"},
        {"ISBN", "Isbn"},
        {"  two  spaces ", "  Two  Spaces "},
        {"tab\tsep\nline\r\nend", "Tab\tSep\nLine\r\nEnd"},
        {"", ""},
        // Anything that is not a letter starts a new word: digits, hyphens, dots, brackets.
        {"science-based approach", "Science-Based Approach"},
        {"78dollars", "78Dollars"},
        {"49ERS", "49Ers"},
        {"there.here.EVERYWHERE", "There.Here.Everywhere"},
        {"good evening world!", "Good Evening World!"},
        {"«丰(aBc)»", "«丰(Abc)»"},
        // Apostrophes do not.
        {"can't stop", "Can't Stop"},
        {"nat’s test", "Nat’s Test"},
        // Beyond ASCII, with the full mappings.
        {"éCOLE ÜBER", "École Über"},
        {"straße", "Straße"},
        {"ßa", "Ssa"},
        {"ﬀ", "Ff"},
        {"ĤĒḺḶŐ ẀỌṜŁÐ", "Ĥēḻḷő Ẁọṝłð"},
        {"𐐨𐐨 word", "𐐀𐐨 Word"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::capitalizedString(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
    }
}
