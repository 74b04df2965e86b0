/*
 * Runs capitalizedString over a table of inputs: the first character of each word is raised and
 * the rest lowered, with white space left as it was.
 */
#include "platform/foundation/StringFunctions.h"

#include <gtest/gtest.h>

TEST(Capitalize, AsThePlatformCapitalizes)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    // In "78dollars" the digit is the word's first character, so the d stays small. A leading ß
    // becomes "Ss", so the result can be longer than the input. The last row's letters are
    // surrogate pairs in UTF-16, so case has to be mapped by code point.
    const Case cases[] = {
        {"title", "Title"},
        {"change title", "Change Title"},
        {"hELLO wORLD", "Hello World"},
        {"ISBN", "Isbn"},
        {"  two  spaces ", "  Two  Spaces "},
        {"tab\tsep\nline\r\nend", "Tab\tSep\nLine\r\nEnd"},
        {"", ""},
        // Only white space separates words: digits, hyphens, dots and brackets do not.
        {"e-mail address", "E-mail Address"},
        {"science-based approach", "Science-based Approach"},
        {"78dollars", "78dollars"},
        {"49ERS", "49ers"},
        {"there.here.EVERYWHERE", "There.here.everywhere"},
        {"good evening world!", "Good Evening World!"},
        {"«丰(aBc)»", "«丰(abc)»"},
        {"can't stop", "Can't Stop"},
        {"nat’s test", "Nat’s Test"},
        {"no break", "No Break"},
        // Beyond ASCII, with the full mappings.
        {"éCOLE ÜBER", "École Über"},
        {"straße", "Straße"},
        {"ßa", "Ssa"},
        {"ﬀ", "Ff"},
        {"ĤĒḺḶŐ ẀỌṜŁÐ", "Ĥēḻḷő Ẁọṝłð"},
        {"𐐨𐐨 word", "𐐀𐐨 Word"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::capitalizedString(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}
