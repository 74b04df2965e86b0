#pragma once

// RTFD: RTF with attachments. On disk a folder holding "TXT.rtf" and the attachment files; on the
// pasteboard and in old archives the same files serialized into one flat "rtfd" container.
// Only the text matters here: attachments are read as bytes and otherwise ignored.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace platform {

// The files of a flat RTFD container, by name. nullopt (and the reason) when it is not one.
std::optional<QMap<QString, QByteArray>> readFlatRtfd(const QByteArray &data, QString *error = nullptr);
// The flat container for the given files ("TXT.rtf" first), with the attribute entry "." last.
QByteArray writeFlatRtfd(const QMap<QString, QByteArray> &files);

// The "TXT.rtf" of a flat container; plain RTF bytes are answered as they are.
std::optional<QByteArray> rtfFromFlatRtfd(const QByteArray &data, QString *error = nullptr);
// The "TXT.rtf" of an RTFD folder, or of a flat RTFD file at the path.
std::optional<QByteArray> rtfFromRtfdPath(const QString &path, QString *error = nullptr);

}  // namespace platform
