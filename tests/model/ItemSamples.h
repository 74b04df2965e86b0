#pragma once

// Sample values for item tests: a hostile text, a sample of the right type for every attribute
// key of a kind, and the comparison of two items key by key.

#include "model/LIMedia.h"
#include "platform/text/StyledText.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An emoji, control characters, a semicolon, both quotes, markup characters, a line feed, a
// carriage return, a tab and a non-ASCII letter.
inline QString hostile(const QString &stem)
{
    return stem + QString::fromUtf16(u"\U0001F600\u0001\u001f;\"'<&>\n\r\t\u00e9\u20ac end");
}

inline bool isPlainAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Local midnight of a day, as the file's day format gives it back.
inline platform::Value localDay(int year, int month, int day)
{
    const QDateTime t = QDate(year, month, day).startOfDay();
    return platform::Value::date(double(t.toMSecsSinceEpoch()) / 1000.0 - 978307200.0);
}

inline platform::Value styledDescription(const QString &text)
{
    platform::StyledTextBuilder b;
    platform::TextAttributes bold;
    bold.bold = true;
    b.append(QStringLiteral("Bold; "), bold);
    b.append(text);
    return platform::Value(std::make_shared<const platform::StyledText>(b.build()));
}

// Stores a sample of the right type in every attribute key of the item's kind (no cover).
inline void fillEveryKey(LIMedia &item, const QString &stem)
{
    using platform::Value;
    for (const QString &key : item.classObject().attributeKeys()) {
        const Value current = item.storedValueForKey(key);
        Value v;
        if (key == QLatin1String("plainCoverImageData"))
            continue;
        else if (key == QLatin1String("mediaDescription"))
            v = styledDescription(hostile(stem + QStringLiteral(" description")));
        else if (key == QLatin1String("ean"))
            v = Value("9780306406157");
        else if (key == QLatin1String("state"))
            v = Value(20);
        else if (key == QLatin1String("creationTime") || key == QLatin1String("lastLookupTime"))
            v = Value(802000000.125);  // needs a double: a float would round it to 64 seconds
        else if (current.isDate() || key == QLatin1String("publishDate") || key == QLatin1String("theatricalDate"))
            v = localDay(2005, 3, 7);
        else if (current.type() == Value::Type::Bool)
            v = Value(true);
        else if (current.type() == Value::Type::Int)
            v = Value(key.size() + 2);
        else if (current.type() == Value::Type::Float)
            v = Value(3.25f + float(key.size()) / 10.0f);
        else
            v = Value(hostile(stem + QLatin1Char(' ') + key));
        item.takeStoredValueForKey(v, key);
    }
}

// Every attribute key, the UUID, the kind and the description are equal.
inline void expectSameItem(const LIMedia &expected, const LIMedia &actual)
{
    EXPECT_EQ(expected.className(), actual.className());
    EXPECT_EQ(expected.identifierString(), actual.identifierString());
    for (const QString &key : expected.classObject().attributeKeys()) {
        if (key == QLatin1String("plainCoverImageData"))
            continue;
        const platform::Value a = expected.valueForKey(key), b = actual.valueForKey(key);
        EXPECT_TRUE(a.isEqual(b)) << expected.className().toStdString() << "." << key.toStdString() << ": "
                                  << a.description().toStdString() << " != " << b.description().toStdString();
    }
}

}  // namespace
