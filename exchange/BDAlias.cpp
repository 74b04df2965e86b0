#include "exchange/BDAlias.h"

#include "exchange/LIImporterSupport.h"

#include <QFileInfo>

namespace {

// Lengths of the fixed part, by version: the tagged entries start after it.
constexpr qsizetype kHeaderV2 = 150;
constexpr qsizetype kHeaderV3 = 58;
constexpr int16_t kTagPosixPath = 18;
constexpr int16_t kTagMountPoint = 19;
constexpr int16_t kTagHomeLevels = 21;
constexpr int16_t kTagEnd = -1;
// Records are small; a larger one is not a record.
constexpr qsizetype kMaxRecord = 64 * 1024;

uint16_t be16(const QByteArray &d, qsizetype at)
{
    return uint16_t((uint8_t(d[at]) << 8) | uint8_t(d[at + 1]));
}

}  // namespace

std::unique_ptr<BDAlias> BDAlias::aliasWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return nullptr;
    return std::make_unique<BDAlias>(data);
}

std::optional<QString> BDAlias::recordedPath() const
{
    return parsed().path;
}

BDAlias::Parsed BDAlias::parsed() const
{
    Parsed none;
    const QByteArray &d = m_data;
    if (d.size() < 8 || d.size() > kMaxRecord)
        return none;
    const qsizetype recordSize = be16(d, 4);
    const uint16_t version = be16(d, 6);
    const qsizetype header = version == 2 ? kHeaderV2 : version == 3 ? kHeaderV3 : 0;
    if (!header || recordSize < header || recordSize > d.size())
        return none;
    QString path, mountPoint;
    int homeLevels = -1;
    qsizetype at = header;
    bool ended = false;
    while (at + 4 <= recordSize) {
        const int16_t tag = int16_t(be16(d, at));
        const qsizetype length = be16(d, at + 2);
        at += 4;
        if (tag == kTagEnd) {
            ended = true;
            break;
        }
        if (length > recordSize - at)
            return none;
        // Only the two paths are text; the other entries (folder numbers, dates, UTF-16 names)
        // are binary and hold zero bytes.
        if (tag == kTagPosixPath || tag == kTagMountPoint) {
            const QByteArray value = d.mid(at, length);
            if (value.contains('\0'))
                return none;
            (tag == kTagPosixPath ? path : mountPoint) = QString::fromUtf8(value);
        } else if (tag == kTagHomeLevels && length == 2) {
            homeLevels = be16(d, at);
        }
        at += length + (length & 1);
    }
    if (!ended || path.isEmpty())
        return none;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // A mount point is an absolute folder; anything else would make the path relative.
    if (!mountPoint.isEmpty() && !mountPoint.startsWith(QLatin1Char('/')))
        return none;
    if (!mountPoint.isEmpty() && mountPoint != QLatin1String("/")) {
        while (mountPoint.endsWith(QLatin1Char('/')))
            mountPoint.chop(1);
        path = mountPoint + path;
    }
    return Parsed{path, homeLevels};
}

QString BDAlias::fullPathRelativeToPath(const QString &relativePath) const
{
    if (!relativePath.isEmpty() && !QFileInfo::exists(relativePath))
        return {};
    const Parsed record = parsed();
    if (!record.path)
        return {};
    // A home folder copied over from the other computer holds what lay in the recorded home.
    const QString path = liimport::pathOnThisComputer(*record.path, record.homeLevels);
    return QFileInfo::exists(path) ? path : QString();
}
