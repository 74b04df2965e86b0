#include "platform/text/Rtfd.h"

#include "platform/text/Rtf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

// Larger than any text document; keeps a hostile file from filling memory.
constexpr qint64 kMaxFileSize = qint64(256) * 1024 * 1024;
const QString kTextFileName = QStringLiteral("TXT.rtf");

class Cursor {
public:
    explicit Cursor(const QByteArray &data) : m_data(data) {}
    bool u32(quint32 &value)
    {
        if (m_data.size() - m_at < 4)
            return false;
        const auto *p = reinterpret_cast<const unsigned char *>(m_data.constData() + m_at);
        value = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        m_at += 4;
        return true;
    }
    bool bytes(quint32 count, QByteArray &out)
    {
        if (quint64(m_data.size() - m_at) < count)
            return false;
        out = m_data.mid(m_at, qsizetype(count));
        m_at += qsizetype(count);
        return true;
    }
    qsizetype remaining() const { return m_data.size() - m_at; }

private:
    const QByteArray &m_data;
    qsizetype m_at = 0;
};

void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

std::optional<QByteArray> textFile(const QMap<QString, QByteArray> &files, QString *error)
{
    auto it = files.constFind(kTextFileName);
    if (it != files.constEnd())
        return *it;
    for (auto i = files.constBegin(); i != files.constEnd(); ++i) {
        if (i.key().compare(kTextFileName, Qt::CaseInsensitive) == 0)
            return i.value();
    }
    setError(error, QStringLiteral("The RTFD document holds no TXT.rtf."));
    return std::nullopt;
}

}  // namespace

// Layout, all numbers unsigned 32-bit little-endian: "rtfd", 0, 3 (the version), the number of
// entries N, then N names (length, bytes), then N entry sizes, then N entries. A regular file's
// entry is 1, its length, its bytes; the entry named "." holds the files' attributes.
std::optional<QMap<QString, QByteArray>> readFlatRtfd(const QByteArray &data, QString *error)
{
    const QString notRtfd = QStringLiteral("The data is not a serialized RTFD document.");
    if (data.size() < 16 || !data.startsWith("rtfd")) {
        setError(error, notRtfd);
        return std::nullopt;
    }
    Cursor c(data);
    quint32 magic, zero, version, count;
    if (!c.u32(magic) || !c.u32(zero) || !c.u32(version) || !c.u32(count) || version != 3) {
        setError(error, notRtfd);
        return std::nullopt;
    }
    if (qint64(count) * 8 > c.remaining()) {
        setError(error, QStringLiteral("The RTFD document is truncated."));
        return std::nullopt;
    }
    QList<QByteArray> names;
    QList<quint32> sizes;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length;
        QByteArray name;
        if (!c.u32(length) || !c.bytes(length, name)) {
            setError(error, QStringLiteral("The RTFD document is truncated."));
            return std::nullopt;
        }
        names.append(name);
    }
    for (quint32 i = 0; i < count; ++i) {
        quint32 size;
        if (!c.u32(size)) {
            setError(error, QStringLiteral("The RTFD document is truncated."));
            return std::nullopt;
        }
        sizes.append(size);
    }
    QMap<QString, QByteArray> files;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray entry;
        if (!c.bytes(sizes[qsizetype(i)], entry)) {
            setError(error, QStringLiteral("The RTFD document is truncated."));
            return std::nullopt;
        }
        const QString name = QString::fromUtf8(names[qsizetype(i)]);
        Cursor e(entry);
        quint32 type, length;
        if (name == u"." || !e.u32(type) || type != 1 || !e.u32(length))
            continue;  // attributes, or a kind of entry that holds no file of its own
        QByteArray bytes;
        if (!e.bytes(length, bytes))
            continue;
        files.insert(name, bytes);
    }
    return files;
}

QByteArray writeFlatRtfd(const QMap<QString, QByteArray> &files)
{
    QList<QString> names;
    if (files.contains(kTextFileName))
        names.append(kTextFileName);
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key() != kTextFileName && it.key() != u".")
            names.append(it.key());
    }
    QByteArray attributes;
    put32(attributes, quint32(names.size()));
    for (const QString &n : names) {
        const QByteArray utf8 = n.toUtf8();
        put32(attributes, quint32(utf8.size()));
        attributes += utf8;
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        put32(attributes, 16);
    for (qsizetype i = 0; i < names.size(); ++i) {
        put32(attributes, 0);     // modification time
        put32(attributes, 0644);  // permissions
        put32(attributes, 0);
        put32(attributes, 0);
    }
    QList<std::pair<QByteArray, QByteArray>> entries;
    for (const QString &n : names)
        entries.append({n.toUtf8(), files.value(n)});
    entries.append({QByteArray("."), attributes});

    QByteArray out("rtfd");
    put32(out, 0);
    put32(out, 3);
    put32(out, quint32(entries.size()));
    for (const auto &e : entries) {
        put32(out, quint32(e.first.size()));
        out += e.first;
    }
    for (const auto &e : entries)
        put32(out, quint32(e.second.size() + 8));
    for (const auto &e : entries) {
        put32(out, 1);
        put32(out, quint32(e.second.size()));
        out += e.second;
    }
    return out;
}

std::optional<QByteArray> rtfFromFlatRtfd(const QByteArray &data, QString *error)
{
    if (looksLikeRtf(data))
        return data;
    const auto files = readFlatRtfd(data, error);
    if (!files)
        return std::nullopt;
    return textFile(*files, error);
}

std::optional<QByteArray> rtfFromRtfdPath(const QString &path, QString *error)
{
    const QFileInfo info(path);
    QString file = path;
    bool flat = true;
    if (info.isDir()) {
        flat = false;
        const QDir dir(path);
        file = dir.filePath(kTextFileName);
        if (!QFileInfo(file).isFile()) {
            file.clear();
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
                if (name.compare(kTextFileName, Qt::CaseInsensitive) == 0) {
                    file = dir.filePath(name);
                    break;
                }
            }
            if (file.isEmpty()) {
                setError(error, QStringLiteral("The RTFD document holds no TXT.rtf."));
                return std::nullopt;
            }
        }
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, f.errorString());
        return std::nullopt;
    }
    if (f.size() > kMaxFileSize) {
        setError(error, QStringLiteral("The RTFD document is too large."));
        return std::nullopt;
    }
    const QByteArray bytes = f.read(kMaxFileSize);
    if (!flat)
        return bytes;
    return rtfFromFlatRtfd(bytes, error);
}

}  // namespace platform
