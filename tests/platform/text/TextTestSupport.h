/*
 * Helpers for tests of styled text: a fixture reader, a printer for StyledText and a matcher for
 * single runs. GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in
 * namespace platform. hasRun calls the same printer, and so its failures list each run with its
 * attributes.
 */
#pragma once

#include "platform/text/StyledText.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

namespace platform {

inline void PrintTo(const StyledText &t, std::ostream *os)
{
    *os << '"' << t.plainText().toStdString() << "\" with " << t.runs().size() << " runs";
    for (const TextRun &r : t.runs()) {
        const TextAttributes &a = r.attributes;
        *os << "\n  [" << r.start << "+" << r.length << "] '" << a.fontFamily.toStdString() << "' " << a.pixelSize
            << (a.bold ? " b" : "") << (a.italic ? " i" : "") << (a.underline ? " u" : "")
            << (a.strikethrough ? " s" : "") << " script" << int(a.script) << " fg"
            << a.foreground.name(QColor::HexArgb).toStdString() << " bg"
            << a.background.name(QColor::HexArgb).toStdString() << " link'" << a.link.toStdString() << "' align"
            << int(a.alignment) << " li" << a.leftIndent << " ri" << a.rightIndent << " fi" << a.firstLineIndent
            << " sb" << a.spaceBefore << " sa" << a.spaceAfter;
    }
}

}  // namespace platform

inline QByteArray readFixture(const char *name)
{
    QFile f(QStringLiteral(VL_FIXTURES_DIR "/text/") + QLatin1String(name));
    // ASSERT_TRUE would not compile here, as it returns void from a function that returns bytes.
    // After a failed open the caller gets an empty array and the test runs on.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The run covering [start, start + length) exactly, or a failure.
inline ::testing::AssertionResult hasRun(const platform::StyledText &t, const QString &piece,
                                         const platform::TextAttributes &attributes)
{
    // Only the first occurrence counts: for "ab" in "ab ab" the start is 0, and a run at 3 is not
    // considered.
    const int start = int(t.plainText().indexOf(piece));
    if (start < 0)
        return ::testing::AssertionFailure() << "no \"" << piece.toStdString() << "\"";
    for (const platform::TextRun &r : t.runs()) {
        // Both ends must agree. A piece split over two runs, or lying inside a longer one, falls
        // through to the last failure.
        if (r.start == start && r.length == piece.size()) {
            if (r.attributes == attributes)
                return ::testing::AssertionSuccess();
            std::ostringstream os;
            platform::PrintTo(t, &os);
            return ::testing::AssertionFailure()
                << "attributes of \"" << piece.toStdString() << "\" differ: " << os.str();
        }
    }
    std::ostringstream os;
    platform::PrintTo(t, &os);
    return ::testing::AssertionFailure() << "\"" << piece.toStdString() << "\" is not one run: " << os.str();
}
