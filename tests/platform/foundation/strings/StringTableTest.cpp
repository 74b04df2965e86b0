#include "platform/foundation/StringTable.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::StringTable;

namespace {

QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (bigEndian) {
            out += char(u >> 8);
            out += char(u & 0xFF);
        } else {
            out += char(u & 0xFF);
            out += char(u >> 8);
        }
    }
    return out;
}

const char *SampleTable = R"(/* A comment with "quotes" = and ; inside */
"Change %@" = "Ändern: %@";   // a line comment
"Tab\tand\nnewline" = "quote \" backslash \\ end";
simple_key.name = "Unquoted key";
"unquoted value" = plain-value;
"key alone";
"escapes" = "\U00e9\u263a \UD83D\UDE00 \101";
"twice" = "first";
"twice" = "second";
/* a comment
   over lines */ "after comment" = "";
)";

}  // namespace

TEST(StringTable, ParsesTheSyntax)
{
    QString error;
    StringTable table = StringTable::parse(QByteArray(SampleTable), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    EXPECT_EQ(table.value(QStringLiteral("Change %@")), QStringLiteral("Ändern: %@"));
    EXPECT_EQ(table.value(QStringLiteral("Tab\tand\nnewline")), QStringLiteral("quote \" backslash \\ end"));
    EXPECT_EQ(table.value(QStringLiteral("simple_key.name")), QStringLiteral("Unquoted key"));
    EXPECT_EQ(table.value(QStringLiteral("unquoted value")), QStringLiteral("plain-value"));
    EXPECT_EQ(table.value(QStringLiteral("key alone")), QStringLiteral("key alone"));
    EXPECT_EQ(table.value(QStringLiteral("escapes")), QStringLiteral("é☺ 😀 A"));
    EXPECT_EQ(table.value(QStringLiteral("twice")), QStringLiteral("second"));
    ASSERT_TRUE(table.find(QStringLiteral("after comment")).has_value());
    EXPECT_EQ(*table.find(QStringLiteral("after comment")), QString());

    // File order, a repeated key in its first place.
    ASSERT_EQ(table.count(), 8);
    EXPECT_EQ(table.entries()[0].first, QStringLiteral("Change %@"));
    EXPECT_EQ(table.entries()[6].first, QStringLiteral("twice"));
    EXPECT_EQ(table.entries()[7].first, QStringLiteral("after comment"));
}

TEST(StringTable, MissingEntryAnswersTheKey)
{
    StringTable table = StringTable::parseText(QStringLiteral("\"a\" = \"b\";"));
    EXPECT_EQ(table.value(QStringLiteral("a")), QStringLiteral("b"));
    EXPECT_EQ(table.value(QStringLiteral("Not in the table %@")), QStringLiteral("Not in the table %@"));
    EXPECT_FALSE(table.contains(QStringLiteral("A")));
}

TEST(StringTable, ReadsUtf16WithByteOrderMarkAndUtf8WithSignature)
{
    const QString text = QStringLiteral("/* ü */\n\"Größe\" = \"Size 😀\";\n\"x\" = \"y\";\n");
    for (bool bigEndian : {false, true}) {
        QString error;
        StringTable table = StringTable::parse(utf16(text, bigEndian), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(table.value(QStringLiteral("Größe")), QStringLiteral("Size 😀")) << bigEndian;
        EXPECT_EQ(table.count(), 2);
    }
    QString error;
    StringTable table = StringTable::parse(QByteArray("\xEF\xBB\xBF") + text.toUtf8(), &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(table.value(QStringLiteral("Größe")), QStringLiteral("Size 😀"));
}

TEST(StringTable, DamagedTableKeepsTheEntriesBeforeTheDamage)
{
    struct Case {
        const char *text;
        int entries;
        const char *errorPart;
    };
    const Case cases[] = {
        {"\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", 1, "line 3"},
        {"\"a\" = \"1\";\n\"b\" = \"never closed;\n\"c = 3;", 1, "expected \";\" after the value of \"b\" at line 3"},
        {"\"a\" = \"1\";\n\"b\" = \"never closed;\nc = 3;", 1, "unterminated quoted text at line 2"},
        {"\"a\" = \"1\"; /* never closed", 1, "unterminated comment"},
        {"\"a\" = \"1\"; \"b\" = ;", 1, "where a value should be"},
        {"\"a\" = \"1\"; \"b\" = \"2\"; { }", 2, "unexpected character"},
        {"\"a\" = \"1\"; \"b\" =", 1, "ends where a value"},
        {"\"a\" = \"\\U\";", 0, "\\U without hex digits"},
    };
    for (const Case &c : cases) {
        QString error;
        StringTable table = StringTable::parse(QByteArray(c.text), &error);
        EXPECT_EQ(table.count(), c.entries) << c.text;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << c.text << " -> " << error.toStdString();
        if (c.entries > 0) {
            EXPECT_EQ(table.value(QStringLiteral("a")), QStringLiteral("1"));
        }
    }
    // Not UTF-8: reported, and the readable entries still there.
    QString error;
    StringTable table = StringTable::parse(QByteArray("\"a\" = \"\xFF\xFE\x80\";\n\"b\" = \"2\";"), &error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(table.value(QStringLiteral("b")), QStringLiteral("2"));
}

TEST(StringTable, NamedTablesComeFromTheSearchFoldersAndAreCached)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::addStringTableDirectory(dir.path());
    {
        QFile f(dir.filePath(QStringLiteral("StringTableTestNamed.strings")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(utf16(QStringLiteral("\"Change %@\" = \"Modifier %@\";"), false));
    }
    {
        QFile f(dir.filePath(QStringLiteral("StringTableTestDamaged.strings")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"kept\" = \"yes\";\n\"broken\" = \"no");
    }

    vltest::clearCapturedLog();
    EXPECT_EQ(platform::localizedString(QStringLiteral("Change %@"), QStringLiteral("StringTableTestNamed")),
              QStringLiteral("Modifier %@"));
    EXPECT_EQ(platform::localizedString(QStringLiteral("Other"), QStringLiteral("StringTableTestNamed")),
              QStringLiteral("Other"));
    // A table that does not exist is empty: every key answers itself, without a log line.
    EXPECT_EQ(platform::localizedString(QStringLiteral("Nothing"), QStringLiteral("StringTableTestAbsent")),
              QStringLiteral("Nothing"));
    EXPECT_TRUE(vltest::takeCapturedLog().isEmpty());

    // A damaged table logs one error line and keeps what it read.
    auto damaged = platform::stringTable(QStringLiteral("StringTableTestDamaged"));
    EXPECT_EQ(damaged->value(QStringLiteral("kept")), QStringLiteral("yes"));
    EXPECT_FALSE(damaged->contains(QStringLiteral("broken")));
    QStringList lines = vltest::takeCapturedLog();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("StringTableTestDamaged.strings")))
        << lines.first().toStdString();

    // Read once: a change of the file is not seen, and the same table is answered.
    {
        QFile f(dir.filePath(QStringLiteral("StringTableTestNamed.strings")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\"Change %@\" = \"Changed on disk\";");
    }
    EXPECT_EQ(platform::stringTable(QStringLiteral("StringTableTestNamed")),
              platform::stringTable(QStringLiteral("StringTableTestNamed")));
    EXPECT_EQ(platform::localizedString(QStringLiteral("Change %@"), QStringLiteral("StringTableTestNamed")),
              QStringLiteral("Modifier %@"));
    EXPECT_TRUE(vltest::takeCapturedLog().isEmpty());
}

TEST(StringTable, TableNameIsNeverAPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    platform::addStringTableDirectory(dir.filePath(QStringLiteral("sub")));
    {
        QFile f(dir.filePath(QStringLiteral("Outside.strings")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"k\" = \"outside\";");
    }
    vltest::clearCapturedLog();
    EXPECT_EQ(platform::localizedString(QStringLiteral("k"), QStringLiteral("../Outside")), QStringLiteral("k"));
    EXPECT_EQ(vltest::takeCapturedLog().size(), 1);
}

TEST(StringTable, ConcurrentFirstUseAnswersOneTable)
{
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const StringTable>> seen(8);
    std::atomic<int> ready{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < 8) {}
            seen[size_t(i)] = platform::stringTable(QStringLiteral("StringTableTestConcurrent"));
        });
    }
    for (auto &t : threads)
        t.join();
    for (const auto &table : seen)
        EXPECT_EQ(table, seen[0]);
}

TEST(StringTable, ShippedLocalizableTableParsesCleanly)
{
    QFile f(QStringLiteral(VL_FIXTURES_DIR "/../../resources/strings/Localizable.strings"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QString error;
    StringTable table = StringTable::parse(f.readAll(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The English table holds the texts whose translations other code looks at.
    for (const char *key : {"Change %@", "%@, et al", "A ,An ,The "})
        EXPECT_TRUE(table.contains(QString::fromUtf8(key))) << key;
}

TEST(StringTable, LocalizableComesFromTheResources)
{
    auto table = platform::stringTable(QStringLiteral("Localizable"));
    EXPECT_TRUE(table->contains(QStringLiteral("Change %@")));
    EXPECT_EQ(platform::localizedString(QStringLiteral("Change %@")), QStringLiteral("Change %@"));
    EXPECT_EQ(platform::localizedString(QStringLiteral("A text without an entry")),
              QStringLiteral("A text without an entry"));
}
