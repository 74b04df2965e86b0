// A minimal Word 97 document writer: a compound file (512-byte sectors) holding a
// "WordDocument" stream with its information block and text, and a "1Table" stream (small
// enough for the mini stream) with the piece table. Each piece is either 8-bit (windows-1252)
// or UTF-16 text.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;

void put16(Bytes &b, size_t at, uint16_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(Bytes &b, size_t at, uint32_t v)
{
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

struct Piece {
    bool eightBit;
    std::u16string text;
};

// The document stream and the table stream for the pieces; deletedText lies in the document
// stream without any piece naming it (what a fast save leaves behind).
void makeStreams(const std::vector<Piece> &pieces, const std::string &deletedText, Bytes &doc, Bytes &table)
{
    doc.assign(1024, 0);
    put16(doc, 0, 0xA5EC);              // wIdent
    put16(doc, 2, 0x00C1);              // nFib of Word 97
    put16(doc, 0x0A, 0x0200 | 0x0004);  // table stream 1, complex
    put16(doc, 32, 14);                 // csw
    put16(doc, 62, 22);                 // cslw
    put16(doc, 152, 93);                // cbRgFcLcb (Word 97)
    // Text from offset 1024 on, each piece after the one before.
    std::vector<uint32_t> fcs;
    uint32_t cp = 0;
    std::vector<uint32_t> cps{0};
    for (const Piece &p : pieces) {
        const uint32_t offset = uint32_t(doc.size());
        for (char16_t c : p.text) {
            if (p.eightBit)
                doc.push_back(uint8_t(c));
            else {
                doc.push_back(uint8_t(c));
                doc.push_back(uint8_t(c >> 8));
            }
        }
        fcs.push_back(p.eightBit ? ((offset * 2) | 0x40000000u) : offset);
        cp += uint32_t(p.text.size());
        cps.push_back(cp);
    }
    for (char c : deletedText)
        doc.push_back(uint8_t(c));
    put32(doc, 64 + 12, cp);  // ccpText
    // Word pads the document stream; past 4096 bytes it lives in regular sectors.
    doc.resize(4608, 0);

    table.clear();
    table.push_back(0x01);  // one empty property run before the piece table
    put16(table, 1, 0);
    table.push_back(0x02);
    const uint32_t lcb = uint32_t(4 * cps.size() + 8 * pieces.size());
    put32(table, table.size(), lcb);
    for (uint32_t c : cps)
        put32(table, table.size(), c);
    for (uint32_t fc : fcs) {
        const size_t at = table.size();
        put16(table, at, 0);
        put32(table, at + 2, fc);
        put16(table, at + 6, 0);
    }
    const uint32_t clxSize = uint32_t(table.size());
    const size_t fcClx = 154 + 33 * 8;
    put32(doc, fcClx, 0);
    put32(doc, fcClx + 4, clxSize);
}

void putEntry(Bytes &dir, size_t index, const std::u16string &name, uint8_t type, uint32_t left, uint32_t right,
              uint32_t child, uint32_t start, uint32_t size)
{
    const size_t at = index * 128;
    for (size_t i = 0; i < name.size(); ++i)
        put16(dir, at + 2 * i, uint16_t(name[i]));
    put16(dir, at + 64, uint16_t(2 * (name.size() + 1)));
    dir[at + 66] = type;
    dir[at + 67] = 1;  // black
    put32(dir, at + 68, left);
    put32(dir, at + 72, right);
    put32(dir, at + 76, child);
    put32(dir, at + 116, start);
    put32(dir, at + 120, size);
}

Bytes compoundFile(const Bytes &doc, const Bytes &table)
{
    const uint32_t miniSectors = uint32_t((table.size() + 63) / 64);
    const uint32_t miniStreamSectors = (miniSectors * 64 + 511) / 512;
    const uint32_t docSectors = uint32_t((doc.size() + 511) / 512);
    // Sector 0: allocation table; 1: directory; 2: small-stream allocation table; then the
    // small-stream container, then the document stream.
    const uint32_t miniStart = 3;
    const uint32_t docStart = miniStart + miniStreamSectors;
    const uint32_t total = docStart + docSectors;

    Bytes header(512, 0);
    const uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i)
        header[i] = sig[i];
    put16(header, 24, 0x003E);
    put16(header, 26, 3);
    put16(header, 28, 0xFFFE);
    put16(header, 30, 9);
    put16(header, 32, 6);
    put32(header, 44, 1);     // allocation sectors
    put32(header, 48, 1);     // first directory sector
    put32(header, 56, 4096);  // small-stream cut-off
    put32(header, 60, 2);     // first small-stream allocation sector
    put32(header, 64, 1);
    put32(header, 68, kEnd);  // no DIFAT sectors
    put32(header, 72, 0);
    put32(header, 76, 0);
    for (int i = 1; i < 109; ++i)
        put32(header, 76 + 4 * i, kFree);

    Bytes fat(512, 0xFF);
    put32(fat, 0, kFatSector);
    put32(fat, 4, kEnd);
    put32(fat, 8, kEnd);
    for (uint32_t s = miniStart; s < docStart; ++s)
        put32(fat, 4 * s, s + 1 == docStart ? kEnd : s + 1);
    for (uint32_t s = docStart; s < total; ++s)
        put32(fat, 4 * s, s + 1 == total ? kEnd : s + 1);

    Bytes dir(512, 0);
    putEntry(dir, 0, u"Root Entry", 5, kFree, kFree, 1, miniStart, miniSectors * 64);
    putEntry(dir, 1, u"WordDocument", 2, kFree, 2, kFree, docStart, uint32_t(doc.size()));
    putEntry(dir, 2, u"1Table", 2, kFree, kFree, kFree, 0, uint32_t(table.size()));
    for (size_t e = 3; e < 4; ++e)
        put32(dir, e * 128 + 68, kFree), put32(dir, e * 128 + 72, kFree), put32(dir, e * 128 + 76, kFree);

    Bytes miniFat(512, 0xFF);
    for (uint32_t s = 0; s < miniSectors; ++s)
        put32(miniFat, 4 * s, s + 1 == miniSectors ? kEnd : s + 1);

    Bytes out = header;
    out.insert(out.end(), fat.begin(), fat.end());
    out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), miniFat.begin(), miniFat.end());
    Bytes mini = table;
    mini.resize(size_t(miniStreamSectors) * 512, 0);
    out.insert(out.end(), mini.begin(), mini.end());
    Bytes d = doc;
    d.resize(size_t(docSectors) * 512, 0);
    out.insert(out.end(), d.begin(), d.end());
    return out;
}

bool writeFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // An 8-bit piece (with a windows-1252 letter), then a UTF-16 piece with a letter outside
    // Latin-1; an ISBN-10, a UPC twice in a row, a hyphenated ISBN and an EAN.
    const std::vector<Piece> pieces{{true, u"Wish list \xe9t\xe9\r0306406152\r012345678905\r012345678905\r"},
                                    {false, u"\x3042 0-306-40615-2 and 9780306406157.\r"}};
    Bytes doc, table;
    makeStreams(pieces, "5555555555", doc, table);
    if (!writeFile(folder + "/codes.doc", compoundFile(doc, table)))
        return 1;
    return 0;
}
