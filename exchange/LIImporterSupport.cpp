/*
 * Helpers for importers that read files and paths written by other programs. File reads are held
 * to a size limit, and a cover must lie inside its folder before it is read. Failure comes back as
 * an empty result, except that a path which cannot be mapped is returned unchanged.
 */
#include "exchange/LIImporterSupport.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace liimport {

// Cover pictures are small; a larger file is no picture of ours.
constexpr qint64 kMaxCoverBytes = qint64(32) * 1024 * 1024;

std::optional<QByteArray> readFileBounded(const QString &path, qint64 limit)
{
    QFile file(path);
    // Only regular files: their size is known before anything is read.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // The file may have grown after its size was checked.
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<QString> readTextFile(const QString &path)
{
    const auto bytes = readFileBounded(path);
    if (!bytes)
        return std::nullopt;
    return platform::textFromBytes(*bytes);
}

QString coverFileInFolder(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || !platform::paths::isSingleNameComponent(name))
        return {};
    const QString path = folder + QLatin1Char('/') + name;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Canonical paths have links and ".." resolved, so a link leading out of the folder is
    // refused. The added slash keeps "/a/covers2/x" from passing as part of "/a/covers".
    if (canonicalFolder.isEmpty() || canonical.isEmpty() || !canonical.startsWith(canonicalFolder + QLatin1Char('/')))
        return {};
    return path;
}

QByteArray coverDataInFolder(const QString &folder, const QString &name)
{
    const QString path = coverFileInFolder(folder, name);
    if (path.isEmpty())
        return {};
    return readFileBounded(path, kMaxCoverBytes).value_or(QByteArray());
}

QString pathOnThisComputer(const QString &path, int homeLevels)
{
    if (path.isEmpty() || QFileInfo::exists(path) || !path.startsWith(QLatin1Char('/')))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Counts the leading parts that this home replaces: "/Users/old/Music/a.xml" gives 2 and
    // leaves "Music/a.xml". Without homeLevels, a path outside "/Users" gives -1 and stays as it
    // is.
    const int levels = homeLevels >= 0 ? homeLevels : parts.size() > 2 && parts[0] == QLatin1String("Users") ? 2 : -1;
    if (levels <= 0 || levels >= parts.size() || parts.mid(levels).contains(QStringLiteral("..")))
        return path;
    const QString inHome = platform::paths::home() + QLatin1Char('/') + parts.mid(levels).join(QLatin1Char('/'));
    return QFileInfo::exists(inHome) ? inHome : path;
}

void logSkippedFile(const QString &path, const QString &reason)
{
    platform::log("Could not import %@: %@", {platform::Value(path), platform::Value(reason)});
}

}  // namespace liimport
