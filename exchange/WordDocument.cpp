/*
 * Extracts the plain text of a binary Word document held in memory. CompoundFile reads the
 * container: its allocation table first, then the directory, then the table for small streams,
 * each step needing the one before. documentText opens two streams in it, finds the piece table
 * through the header of the first, and joins the pieces in order. A broken structure found on the
 * way ends the work through fail(), whose exception is caught in readWordDocumentText and becomes
 * the error text.
 */
#include "exchange/WordDocument.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
// 109 sector numbers of 4 bytes from offset 76 fill the 512-byte header exactly: 76 + 436 = 512.
constexpr int kHeaderDifatEntries = 109;
constexpr qsizetype kMaxFileBytes = qsizetype(512) * 1024 * 1024;
// Directory entries looked at; real documents have a few dozen.
constexpr size_t kMaxDirectoryEntries = 65536;

struct Failure {
    QString reason;
};

// Reads little-endian on any machine and at odd offsets. The caller must have made sure that the
// bytes lie inside d.
uint16_t u16(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(d.constData()) + at;
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t u32(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(d.constData()) + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

[[noreturn]] void fail(const char *reason)
{
    throw Failure{QString::fromLatin1(reason)};
}

class CompoundFile {
public:
    // Keeps only a reference to the bytes, so the array must outlive this object.
    explicit CompoundFile(const QByteArray &file) : m_file(file)
    {
        if (file.size() < 512 || std::memcmp(file.constData(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            fail("not a compound file");
        if (u16(file, 28) != 0xFFFE)
            fail("bad byte order mark");
        const uint16_t shift = u16(file, 30);
        if (shift != 9 && shift != 12)
            fail("bad sector size");
        m_sectorSize = qsizetype(1) << shift;
        if (u16(file, 32) != 6)
            fail("bad mini sector size");
        if (file.size() < 2 * m_sectorSize)
            fail("file shorter than one sector");
        // Only whole sectors count: a truncated last one is outside the file.
        m_sectorCount = (file.size() - m_sectorSize) / m_sectorSize;
        m_miniCutoff = u32(file, 56);
        if (m_miniCutoff != 4096)
            fail("bad small-stream cut-off");
        readFat();
        readDirectory(u32(file, 48));
        readMiniFat(u32(file, 60));
    }

    // Type 2 marks a stream. One of 4095 bytes lies in 64-byte units inside the root entry's data,
    // one of 4096 in whole sectors, so the size decides which table the start number refers to.
    std::optional<QByteArray> stream(const char16_t *name) const
    {
        for (const Entry &e : m_entries)
            if (e.type == 2 && e.name == QStringView(name))
                return e.size < m_miniCutoff ? miniStream(e.start, e.size) : regularStream(e.start, e.size);
        return std::nullopt;
    }

private:
    struct Entry {
        QString name;
        int type = 0;
        uint32_t start = 0;
        uint64_t size = 0;
    };

    // The header takes the place of one sector, so with 512-byte sectors number 0 starts at 512
    // and number 3 at 2048. The check covers the whole sector, so callers may read all of it.
    qsizetype sectorOffset(uint32_t sector) const
    {
        if (sector > kMaxRegularSector || qsizetype(sector) >= m_sectorCount)
            fail("sector outside the file");
        return m_sectorSize * (qsizetype(sector) + 1);
    }

    void readFat()
    {
        const uint32_t fatSectors = u32(m_file, 44);
        if (fatSectors > uint32_t(m_sectorCount))
            fail("too many allocation sectors");
        std::vector<uint32_t> fatSectorList;
        for (int i = 0; i < kHeaderDifatEntries && fatSectorList.size() < fatSectors; ++i)
            fatSectorList.push_back(u32(m_file, 76 + 4 * i));
        // Further allocation sectors are listed in a chain of DIFAT sectors.
        uint32_t difat = u32(m_file, 68);
        std::vector<char> seen(size_t(m_sectorCount), 0);
        // The last 4 bytes of a DIFAT sector name the next one, which leaves 127 entries in 512
        // bytes.
        const qsizetype perDifat = m_sectorSize / 4 - 1;
        while (fatSectorList.size() < fatSectors) {
            const qsizetype at = sectorOffset(difat);
            if (seen[difat]++)
                fail("cycle in the DIFAT chain");
            for (qsizetype i = 0; i < perDifat && fatSectorList.size() < fatSectors; ++i)
                fatSectorList.push_back(u32(m_file, at + 4 * i));
            difat = u32(m_file, at + 4 * perDifat);
        }
        m_fat.reserve(fatSectorList.size() * size_t(m_sectorSize / 4));
        for (uint32_t s : fatSectorList) {
            const qsizetype at = sectorOffset(s);
            for (qsizetype i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(u32(m_file, at + 4 * i));
        }
    }

    // The sectors of a chain, each at most once.
    std::vector<uint32_t> chain(uint32_t start, const std::vector<uint32_t> &fat, qsizetype limit) const
    {
        // A table can have more entries than there are sectors, hence the second bound, limit.
        // Marking each visited sector makes the loop end even when the links form a ring.
        std::vector<uint32_t> sectors;
        std::vector<char> seen(fat.size(), 0);
        uint32_t s = start;
        while (s != kEndOfChain) {
            if (s >= fat.size() || qsizetype(s) >= limit)
                fail("chain leaves the allocation table");
            if (seen[s]++)
                fail("cycle in a sector chain");
            sectors.push_back(s);
            s = fat[s];
        }
        return sectors;
    }

    QByteArray regularStream(uint32_t start, uint64_t size) const
    {
        if (start == kEndOfChain || size == 0)
            return {};
        // Checked before reserve, so a false size can't ask for more memory than the file's own
        // length.
        if (size > uint64_t(m_file.size()))
            fail("stream larger than the file");
        QByteArray out;
        out.reserve(qsizetype(size));
        for (uint32_t s : chain(start, m_fat, m_sectorCount)) {
            if (uint64_t(out.size()) >= size)
                break;
            const qsizetype at = sectorOffset(s);
            // The last sector may be used in part: 5000 bytes are nine sectors of 512 and 392
            // bytes of the tenth.
            const qsizetype take = std::min<qsizetype>(m_sectorSize, qsizetype(size) - out.size());
            out.append(m_file.constData() + at, take);
        }
        if (uint64_t(out.size()) < size)
            fail("stream shorter than its size");
        return out;
    }

    QByteArray miniStream(uint32_t start, uint64_t size) const
    {
        if (size == 0)
            return {};
        if (size > uint64_t(m_miniData.size()))
            fail("small stream larger than its container");
        QByteArray out;
        out.reserve(qsizetype(size));
        const qsizetype miniSectors = m_miniData.size() / 64;
        // Numbers here count 64-byte units of m_miniData, which has no header: unit 3 starts at
        // 192.
        for (uint32_t s : chain(start, m_miniFat, miniSectors)) {
            if (uint64_t(out.size()) >= size)
                break;
            const qsizetype take = std::min<qsizetype>(64, qsizetype(size) - out.size());
            out.append(m_miniData.constData() + qsizetype(s) * 64, take);
        }
        if (uint64_t(out.size()) < size)
            fail("small stream shorter than its size");
        return out;
    }

    void readDirectory(uint32_t start)
    {
        for (uint32_t s : chain(start, m_fat, m_sectorCount)) {
            const qsizetype at = sectorOffset(s);
            for (qsizetype e = 0; e + 128 <= m_sectorSize; e += 128) {
                if (m_entries.size() >= kMaxDirectoryEntries)
                    fail("too many directory entries");
                const qsizetype p = at + e;
                Entry entry;
                // The stored length is in bytes and includes the closing zero: WordDocument has
                // 26. The cap of 64 is the size of the name field.
                const int nameBytes = std::min<int>(u16(m_file, p + 64), 64);
                for (int i = 0; i + 1 < nameBytes; i += 2) {
                    const char16_t c = u16(m_file, p + i);
                    if (c == 0)
                        break;
                    entry.name += QChar(c);
                }
                entry.type = static_cast<unsigned char>(m_file[p + 66]);
                entry.start = u32(m_file, p + 116);
                entry.size = u32(m_file, p + 120);
                // Version 3 files may leave junk in the high half of the size.
                if (m_sectorSize == 4096)
                    entry.size |= uint64_t(u32(m_file, p + 124)) << 32;
                m_entries.push_back(std::move(entry));
            }
        }
        // The first entry must be the root, because readMiniFat takes the container of the small
        // streams from it.
        if (m_entries.empty() || m_entries.front().type != 5)
            fail("no root entry");
    }

    void readMiniFat(uint32_t start)
    {
        const Entry &root = m_entries.front();
        // Leaving here keeps m_miniData empty, which suits a file without small streams; asking
        // for one of nonzero size then fails in miniStream.
        if (start == kEndOfChain || start == kFreeSector || root.size == 0)
            return;
        m_miniData = regularStream(root.start, root.size);
        for (uint32_t s : chain(start, m_fat, m_sectorCount)) {
            const qsizetype at = sectorOffset(s);
            for (qsizetype i = 0; i < m_sectorSize / 4; ++i)
                m_miniFat.push_back(u32(m_file, at + 4 * i));
        }
    }

    const QByteArray &m_file;
    qsizetype m_sectorSize = 512;
    qsizetype m_sectorCount = 0;
    uint32_t m_miniCutoff = 4096;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<Entry> m_entries;
    QByteArray m_miniData;
};

// Bit 30 of fcField marks text of one byte per character, whose offset is stored doubled.
// 0x40001000 with 10 characters means 10 bytes at 0x800; 0x00001000 means 20 bytes of UTF-16 at
// 0x1000.
QString pieceText(const QByteArray &doc, uint32_t fcField, uint32_t characters, QStringDecoder &cp1252)
{
    const bool compressed = fcField & 0x40000000u;
    const uint64_t fc = compressed ? (fcField & 0x3FFFFFFFu) / 2 : (fcField & 0x3FFFFFFFu);
    const uint64_t bytes = compressed ? characters : uint64_t(characters) * 2;
    if (fc > uint64_t(doc.size()) || bytes > uint64_t(doc.size()) - fc)
        fail("a text piece lies outside the document stream");
    const QByteArrayView raw(doc.constData() + qsizetype(fc), qsizetype(bytes));
    // Without a windows-1252 decoder Latin-1 stands in; the two differ only in 0x80 to 0x9F, where
    // the curly quotes are.
    if (compressed)
        return cp1252.isValid() ? cp1252.decode(raw) : QString::fromLatin1(raw);
    QString text(qsizetype(characters), Qt::Uninitialized);
    for (uint32_t i = 0; i < characters; ++i)
        text[i] = QChar(u16(doc, qsizetype(fc) + 2 * i));
    return text;
}

QString documentText(const QByteArray &file)
{
    if (file.size() > kMaxFileBytes)
        fail("file too large");
    const CompoundFile cf(file);
    const std::optional<QByteArray> docStream = cf.stream(u"WordDocument");
    if (!docStream)
        fail("no WordDocument stream");
    const QByteArray &doc = *docStream;
    // With 154 bytes present, the reads at 0x0A and 32 need no check of their own.
    if (doc.size() < 154 || u16(doc, 0) != 0xA5EC)
        fail("no Word file information block");
    const uint16_t flags = u16(doc, 0x0A);
    if (flags & 0x0100)
        fail("the document is encrypted");
    // The flag picks one of two table streams; the offsets found below hold only in that one.
    const std::optional<QByteArray> table = cf.stream((flags & 0x0200) ? u"1Table" : u"0Table");
    if (!table)
        fail("no table stream");

    // The variable parts of the information block, each preceded by its count.
    qsizetype at = 32;
    const uint16_t csw = u16(doc, at);
    // Each count is followed by its items, 2 bytes each here and 4 in the next part. With counts
    // of 14 and 22 the third count is at 32 + 30 + 90 = 152 and the pairs start at 154.
    at += 2 + qsizetype(csw) * 2;
    if (at + 2 > doc.size())
        fail("truncated information block");
    const uint16_t cslw = u16(doc, at);
    at += 2 + qsizetype(cslw) * 4;
    if (at + 2 > doc.size())
        fail("truncated information block");
    const uint16_t pairs = u16(doc, at);
    at += 2;
    constexpr int kClxPair = 33;
    if (pairs <= kClxPair || at + (kClxPair + 1) * 8 > doc.size())
        fail("no piece table in the information block");
    // A pair is a 4-byte offset and a 4-byte length; continuing that example, pair 33 lies at 154
    // + 264 = 418.
    const uint32_t fcClx = u32(doc, at + kClxPair * 8);
    const uint32_t lcbClx = u32(doc, at + kClxPair * 8 + 4);
    if (fcClx > uint32_t(table->size()) || lcbClx > uint32_t(table->size()) - fcClx || lcbClx == 0)
        fail("the piece table lies outside the table stream");

    // Property runs come first; the piece table follows.
    qsizetype p = qsizetype(fcClx);
    const qsizetype clxEnd = p + qsizetype(lcbClx);
    while (p < clxEnd && static_cast<unsigned char>(table->at(p)) == 0x01) {
        if (p + 3 > clxEnd)
            fail("truncated property run");
        // One tag byte, two length bytes and then the data: a length of 10 moves p by 13.
        p += 3 + u16(*table, p + 1);
    }
    if (p + 5 > clxEnd || static_cast<unsigned char>(table->at(p)) != 0x02)
        fail("no piece table");
    const uint32_t lcb = u32(*table, p + 1);
    p += 5;
    // n pieces take n + 1 positions of 4 bytes and n descriptors of 8, together 4 + 12n: 28 bytes
    // hold 2 pieces, with the descriptors starting 12 bytes in.
    if (lcb < 4 || lcb > uint64_t(clxEnd - p) || (lcb - 4) % 12 != 0)
        fail("bad piece table size");
    const uint32_t pieces = (lcb - 4) / 12;
    const qsizetype cps = p;
    const qsizetype pcds = p + qsizetype(pieces + 1) * 4;

    QStringDecoder cp1252("windows-1252");
    QString text;
    for (uint32_t i = 0; i < pieces; ++i) {
        const uint32_t from = u32(*table, cps + 4 * qsizetype(i));
        const uint32_t to = u32(*table, cps + 4 * qsizetype(i + 1));
        // Equal positions give an empty piece; a smaller end would wrap round in the unsigned
        // subtraction below.
        if (to < from)
            fail("piece positions go backwards");
        // Pieces never overlap, so the text is never longer than the stream holds.
        if (uint64_t(text.size()) + (to - from) > uint64_t(doc.size()))
            fail("pieces longer than the document stream");
        text += pieceText(doc, u32(*table, pcds + 8 * qsizetype(i) + 2), to - from, cp1252);
    }
    // Paragraph, cell, line and page marks end lines.
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u == 0x0D || u == 0x07 || u == 0x0B || u == 0x0C)
            c = QLatin1Char('\n');
    }
    return text;
}

}  // namespace

WordDocumentText readWordDocumentText(const QByteArray &file)
{
    WordDocumentText result;
    // The text is assigned only when documentText returns, so after a failure it stays as
    // constructed and only error is set.
    try {
        result.text = documentText(file);
    } catch (const Failure &f) {
        result.error = f.reason;
    }
    return result;
}
