#pragma once

// Text files of unknown encoding, read the one way every importer shares: a byte-order mark
// (UTF-8, UTF-16 little or big endian) decides; else the bytes are strict UTF-8; else
// windows-1252. Never the locale's encoding, so a file reads the same on every machine.

#include <QByteArray>
#include <QString>

namespace platform {

QString textFromBytes(const QByteArray &bytes);

}  // namespace platform
