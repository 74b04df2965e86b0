// Generated words and items shared by the benchmarks. Each benchmark keeps its own vocabulary
// size, so its generated data (and so its figures) stay comparable with earlier runs.
#pragma once

#include "model/LIBook.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIVideoGame.h"

#include <QString>

#include <iterator>
#include <memory>
#include <random>

namespace bench {

inline QString words(std::mt19937 &rng, int count, int vocabularySize = 18)
{
    static const char *vocabulary[] = {"harbour",  "winter", "signal", "lantern", "orchard", "copper",
                                       "meridian", "ledger", "quill",  "tide",    "ember",   "atlas",
                                       "hollow",   "violet", "canal",  "lark",    "laurel",  "ladder"};
    const auto size = unsigned(std::min<int>(vocabularySize, int(std::size(vocabulary))));
    QString out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += u' ';
        out += QString::fromLatin1(vocabulary[rng() % size]);
    }
    return out;
}

inline QString digits(std::mt19937 &rng, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar(u'0' + int(rng() % 10));
    return out;
}

// "First Last" from two small lists, so names repeat as they do in a real library.
inline QString person(std::mt19937 &rng)
{
    static const char *first[] = {"Ada", "Ben", "Cleo", "Dev", "Edda", "Finn", "Gus", "Hana"};
    static const char *last[] = {"Quill", "Stoke", "Marsh", "Lark", "Brook", "Adams", "Vale", "Ortiz"};
    return QString::fromLatin1(first[rng() % std::size(first)]) + u' ' +
        QString::fromLatin1(last[rng() % std::size(last)]);
}

// Books, movies, music and games in turn; creatorKey names the attribute that holds the kind's
// creator (a game's platform).
inline std::shared_ptr<LIMedia> itemOfKind(int i, QString *creatorKey)
{
    switch (i % 4) {
    case 0:
        *creatorKey = QStringLiteral("author");
        return std::make_shared<LIBook>();
    case 1:
        *creatorKey = QStringLiteral("director");
        return std::make_shared<LIMovie>();
    case 2:
        *creatorKey = QStringLiteral("artist");
        return std::make_shared<LIMusic>();
    default:
        *creatorKey = QStringLiteral("platform");
        return std::make_shared<LIVideoGame>();
    }
}

}  // namespace bench
