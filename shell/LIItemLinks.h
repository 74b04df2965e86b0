#pragma once

// Item links: a URL of the scheme "vellowicklibrary" or a file with one of the four item
// extensions names an item by its UUID string (else by a numeric identifier). Parsed from the
// raw text: a URL parser would lower-case the host, where an ISBN's "X" or a UUID lives.

#include <QString>
#include <QStringList>

#include <optional>

namespace LIItemLinks {

inline const QString Scheme = QStringLiteral("vellowicklibrary");
// "vellowickbook", "vellowickmovie", "vellowickmusic", "vellowickvideogame".
const QStringList &itemExtensions();

struct Link {
    // A canonical upper-case UUID string, or else the text to match as a numeric identifier.
    QString identifier;
    bool isUUID = false;
};

// Whether raw is an item link (either form); anything else is not openable here.
bool isItemLink(const QString &raw);
// The item a link names; nothing for text that is not an item link or names nothing.
std::optional<Link> parse(const QString &raw);

}  // namespace LIItemLinks
