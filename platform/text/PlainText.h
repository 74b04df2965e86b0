#pragma once

// The plain text of styled documents, for searching, harvesting codes and plug-ins.

#include <QByteArray>
#include <QString>

namespace platform {

// Empty when the data is not RTF.
QString plainTextFromRtf(const QByteArray &rtf);
// A flat RTFD container (or RTF bytes).
QString plainTextFromRtfd(const QByteArray &flatRtfd);
// An RTFD folder or a flat RTFD file.
QString plainTextFromRtfdPath(const QString &path);
// HTML as UTF-8 bytes; nothing it refers to is loaded.
QString plainTextFromHtml(const QByteArray &utf8Html);

}  // namespace platform
