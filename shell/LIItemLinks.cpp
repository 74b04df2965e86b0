/*
 * Recognises item links by their text alone and reduces them to an identifier, without looking at
 * the disk. isItemLink and parse rest on the same two tests, one for each form, so parse takes
 * nothing that isItemLink refuses. The reverse does not hold: "vellowicklibrary:" is a link, yet
 * parse returns nothing for it.
 */
#include "shell/LIItemLinks.h"

#include "platform/foundation/Uuid.h"

#include <QUrl>

namespace LIItemLinks {

const QStringList &itemExtensions()
{
    static const QStringList extensions = {QStringLiteral("vellowickbook"), QStringLiteral("vellowickmovie"),
                                           QStringLiteral("vellowickmusic"), QStringLiteral("vellowickvideogame")};
    return extensions;
}

namespace {

bool hasSchemePrefix(const QString &raw)
{
    // The size test comes first so that at() stays in range for the bare scheme.
    return raw.size() > Scheme.size() && raw.startsWith(Scheme, Qt::CaseInsensitive) && raw.at(Scheme.size()) == u':';
}

// The last path component's extension dropped, then "/" trimmed from both ends.
QString identifierFromSpecifier(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    const qsizetype slash = text.lastIndexOf(u'/');
    const qsizetype dot = text.lastIndexOf(u'.');
    // A dot in an earlier component stays: "//a.b/c" has its slash at 5 and its dot at 3, and ends
    // as "a.b/c".
    if (dot > slash)
        text.truncate(dot);
    qsizetype start = 0, end = text.size();
    while (start < end && text.at(start) == u'/')
        ++start;
    // Dropping the extension can bare a slash again, as "a/.b" becomes "a/".
    while (end > start && text.at(end - 1) == u'/')
        --end;
    return text.mid(start, end - start);
}

// The local path of a file argument: a plain path or a file: URL.
std::optional<QString> filePath(const QString &raw)
{
    if (raw.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(raw);
        if (!url.isValid() || !url.isLocalFile())
            return std::nullopt;
        return url.toLocalFile();
    }
    // A leading slash marks a path, where a colon is an ordinary character.
    if (raw.contains(u':') && !raw.startsWith(u'/'))
        return std::nullopt;  // another scheme
    return raw;
}

std::optional<QString> fileIdentifier(const QString &raw)
{
    const std::optional<QString> path = filePath(raw);
    if (!path)
        return std::nullopt;
    const QString name = path->section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at 0 leaves no name before the extension, so ".vellowickbook" is refused.
    if (dot <= 0 || !itemExtensions().contains(name.mid(dot + 1), Qt::CaseInsensitive))
        return std::nullopt;
    return name.left(dot);
}

}  // namespace

bool isItemLink(const QString &raw)
{
    return hasSchemePrefix(raw) || fileIdentifier(raw).has_value();
}

std::optional<Link> parse(const QString &raw)
{
    QString identifier;
    if (hasSchemePrefix(raw)) {
        identifier = identifierFromSpecifier(raw.mid(Scheme.size() + 1));
    } else if (auto fromFile = fileIdentifier(raw)) {
        identifier = *fromFile;
    } else {
        return std::nullopt;
    }
    identifier = identifier.trimmed();
    if (identifier.isEmpty())
        return std::nullopt;
    Link link;
    // A UUID string with hyphens has 36 characters; text of that length that is no valid UUID
    // falls through and is kept as it stands.
    if (identifier.size() == 36) {
        const platform::Uuid uuid = platform::Uuid::fromString(identifier);
        if (uuid.isValid()) {
            link.identifier = uuid.toString();
            link.isUUID = true;
            return link;
        }
    }
    link.identifier = identifier;
    return link;
}

}  // namespace LIItemLinks
