#pragma once

// What the importers of other applications' libraries share: reading a file whole within a
// bound, the path of a cover named by outside data, and the log line of a file they skip.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace liimport {

// Files larger than this are not read.
constexpr qint64 kMaxImportFileBytes = qint64(256) * 1024 * 1024;

// The whole file, or nothing when it cannot be read or is over the bound.
std::optional<QByteArray> readFileBounded(const QString &path, qint64 limit = kMaxImportFileBytes);
// The file's text (byte-order mark, else UTF-8, else windows-1252); nothing when unreadable.
std::optional<QString> readTextFile(const QString &path);
// folder/name when name is one path component and what it names (links followed) lies inside
// folder; null otherwise. A name from another program's data can never reach outside its folder.
QString coverFileInFolder(const QString &folder, const QString &name);
// The bytes of that cover file, or empty data when there is none or it holds nothing.
QByteArray coverDataInFolder(const QString &folder, const QString &name);
// A path another computer recorded: itself when something is there, else the same place below
// this user's home when it lay in that computer's user home (homeLevels folders deep, or
// "/Users/<name>" when not known) and something is there, else the path as given. A home folder
// copied over keeps the other programs' data findable.
QString pathOnThisComputer(const QString &path, int homeLevels = -1);
// "Could not import <path>: <reason>" in the log.
void logSkippedFile(const QString &path, const QString &reason);

}  // namespace liimport
