#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Exception.h"

#include <QFile>

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace platform {

namespace {

// Thrown inside the readers only; parsePropertyList turns it into an error result.
struct ReadError {
    QString message;
};

[[noreturn]] void fail(const QString &message)
{
    throw ReadError{message};
}

// --- dates -------------------------------------------------------------------------------------

constexpr int64_t SecondsFrom1970To2001 = 978307200;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

// "2001-01-01T00:00:00Z", always UTC.
bool parseXmlDate(const QString &text, double &secondsSince2001)
{
    QByteArray s = text.trimmed().toLatin1();
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
        return false;
    auto number = [&](int from, int length, int &out) {
        out = 0;
        for (int i = from; i < from + length; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    int64_t days = daysFromCivil(year, month, day);
    int64_t unixSeconds = days * 86400 + hour * 3600 + minute * 60 + second;
    secondsSince2001 = double(unixSeconds - SecondsFrom1970To2001);
    return true;
}

QByteArray xmlDateText(double secondsSince2001)
{
    if (!std::isfinite(secondsSince2001) || std::fabs(secondsSince2001) > 1e15)
        throw Exception(InvalidArgumentException, QStringLiteral("A date out of range cannot be written"));
    int64_t unixSeconds = int64_t(std::floor(secondsSince2001)) + SecondsFrom1970To2001;
    int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
    int64_t rest = unixSeconds - days * 86400;
    int64_t y, m, d;
    civilFromDays(days, y, m, d);
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)y, (long long)m,
                  (long long)d, (long long)(rest / 3600), (long long)(rest / 60 % 60), (long long)(rest % 60));
    return QByteArray(buffer);
}

// --- XML reading -------------------------------------------------------------------------------

// XML's five entities and character references; anything else is an error (no DTD is read,
// so no other entity can be defined). References to surrogates are kept as UTF-16 units, so a
// pair of them ("&#xd83d;&#xde00;") makes one character.
QString decodeEntities(const QString &raw)
{
    qsizetype amp = raw.indexOf(u'&');
    if (amp < 0)
        return raw;
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (amp >= 0) {
        out += QStringView(raw).mid(i, amp - i);
        qsizetype semicolon = raw.indexOf(u';', amp + 1);
        if (semicolon < 0 || semicolon - amp > 12)
            fail(QStringLiteral("a stray \"&\" in text"));
        QStringView name = QStringView(raw).mid(amp + 1, semicolon - amp - 1);
        if (name == u"lt")
            out += u'<';
        else if (name == u"gt")
            out += u'>';
        else if (name == u"amp")
            out += u'&';
        else if (name == u"quot")
            out += u'"';
        else if (name == u"apos")
            out += u'\'';
        else if (name.startsWith(u'#') && name.size() > 1) {
            bool hex = name.at(1) == u'x' || name.at(1) == u'X';
            QStringView digits = name.mid(hex ? 2 : 1);
            bool ok = false;
            uint code = digits.isEmpty() ? 0 : digits.toUInt(&ok, hex ? 16 : 10);
            if (!ok || code == 0 || code > 0x10FFFF || digits.startsWith(u'+') || digits.startsWith(u'-'))
                fail(QStringLiteral("an invalid character reference \"&%1;\"").arg(name));
            if (code >= 0x10000) {
                char32_t c = code;
                out += QString::fromUcs4(&c, 1);
            } else {
                out += QChar(char16_t(code));
            }
        } else {
            fail(QStringLiteral("an unknown entity \"&%1;\"").arg(name));
        }
        i = semicolon + 1;
        amp = raw.indexOf(u'&', i);
    }
    out += QStringView(raw).mid(i);
    return out;
}

class XmlReader {
public:
    XmlReader(const PropertyListLimits &limits) : m_limits(limits) {}

    Value read(const QByteArray &bytes)
    {
        // Every object takes a start and an end tag (a key too), so a document with many more
        // tags than the object limit allows is refused before the XML parser builds its tree.
        if (bytes.count('<') > 2 * m_limits.maxObjects + 1024)
            fail(QStringLiteral("more than %1 objects").arg(m_limits.maxObjects));

        pugi::xml_document doc;
        // Escapes off: entities are decoded here (above). Doctype declarations are skipped,
        // never loaded or expanded.
        unsigned flags = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_escapes;
        pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), size_t(bytes.size()), flags);
        if (!parsed)
            fail(QStringLiteral("XML error at byte %1: %2")
                     .arg(parsed.offset)
                     .arg(QString::fromUtf8(parsed.description())));

        pugi::xml_node root = doc.document_element();
        if (!root)
            fail(QStringLiteral("the document has no element"));
        if (std::strcmp(root.name(), "plist") == 0) {
            pugi::xml_node only;
            for (pugi::xml_node child : root.children()) {
                if (child.type() == pugi::node_element) {
                    if (only)
                        fail(QStringLiteral("<plist> holds more than one value"));
                    only = child;
                } else if (isText(child) && !isBlank(child.value())) {
                    fail(QStringLiteral("text directly inside <plist>"));
                }
            }
            if (!only)
                fail(QStringLiteral("<plist> holds no value"));
            root = only;
        }
        return value(root, 0);
    }

private:
    static bool isText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

    static bool isBlank(const char *s)
    {
        for (; *s; ++s) {
            if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r')
                return false;
        }
        return true;
    }

    // Nothing is shared in XML: the objects read are the tree's values.
    void count()
    {
        if (++m_objects > m_limits.maxObjects)
            fail(QStringLiteral("more than %1 objects").arg(m_limits.maxObjects));
        if (m_objects > m_limits.maxExpandedObjects)
            fail(QStringLiteral("more than %1 values").arg(m_limits.maxExpandedObjects));
    }

    // The text of a leaf element: character data and CDATA sections, no elements.
    QString text(pugi::xml_node node)
    {
        QString out;
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_pcdata)
                out += decodeEntities(QString::fromUtf8(child.value()));
            else if (child.type() == pugi::node_cdata)
                out += QString::fromUtf8(child.value());
            else if (child.type() == pugi::node_element)
                fail(QStringLiteral("<%1> inside <%2>")
                         .arg(QString::fromUtf8(child.name()), QString::fromUtf8(node.name())));
        }
        return out;
    }

    void requireEmpty(pugi::xml_node node)
    {
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_element || (isText(child) && !isBlank(child.value())))
                fail(QStringLiteral("<%1/> with content").arg(QString::fromUtf8(node.name())));
        }
    }

    static Value integer(const QString &raw)
    {
        QByteArray s = raw.trimmed().toLatin1();
        const char *p = s.constData();
        const char *end = p + s.size();
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        int base = 10;
        if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        }
        uint64_t magnitude = 0;
        auto result = std::from_chars(p, end, magnitude, base);
        if (p == end || result.ptr != end)
            fail(QStringLiteral("<integer> \"%1\" is not a number").arg(raw.left(40)));
        if (result.ec != std::errc() || (!negative && magnitude > uint64_t(INT64_MAX)) ||
            (negative && magnitude > uint64_t(INT64_MAX) + 1))
            fail(QStringLiteral("<integer> \"%1\" is out of range").arg(raw.left(40)));
        return Value((long long)(negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude)));
    }

    static Value real(const QString &raw)
    {
        QByteArray s = raw.trimmed().toLatin1();
        QByteArray lower = s.toLower();
        if (lower == "nan")
            return Value(std::numeric_limits<double>::quiet_NaN());
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
            return Value(std::numeric_limits<double>::infinity());
        if (lower == "-inf" || lower == "-infinity")
            return Value(-std::numeric_limits<double>::infinity());
        const char *p = s.constData();
        const char *end = p + s.size();
        if (p < end && *p == '+')
            ++p;
        double d = 0;
        auto result = std::from_chars(p, end, d);
        if (p == end || result.ptr != end || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
            fail(QStringLiteral("<real> \"%1\" is not a number").arg(raw.left(40)));
        return Value(d);
    }

    Value value(pugi::xml_node node, int depth)
    {
        if (depth > m_limits.maxDepth)
            fail(QStringLiteral("nested deeper than %1").arg(m_limits.maxDepth));
        count();
        const char *name = node.name();
        if (std::strcmp(name, "dict") == 0) {
            std::vector<Dictionary::Entry> entries;
            pugi::xml_node child = node.first_child();
            for (; child; child = child.next_sibling()) {
                if (isText(child)) {
                    if (!isBlank(child.value()))
                        fail(QStringLiteral("text directly inside <dict>"));
                    continue;
                }
                if (child.type() != pugi::node_element)
                    continue;
                if (std::strcmp(child.name(), "key") != 0)
                    fail(QStringLiteral("<%1> where a <key> should be").arg(QString::fromUtf8(child.name())));
                count();
                QString key = text(child);
                pugi::xml_node v = child.next_sibling();
                while (v && v.type() != pugi::node_element) {
                    if (isText(v) && !isBlank(v.value()))
                        fail(QStringLiteral("text directly inside <dict>"));
                    v = v.next_sibling();
                }
                if (!v)
                    fail(QStringLiteral("the key \"%1\" has no value").arg(key.left(80)));
                if (std::strcmp(v.name(), "key") == 0)
                    fail(QStringLiteral("the key \"%1\" has no value").arg(key.left(80)));
                entries.emplace_back(std::move(key), value(v, depth + 1));
                child = v;
            }
            return Value(Dictionary::fromEntries(std::move(entries)));
        }
        if (std::strcmp(name, "array") == 0) {
            ValueArray array;
            for (pugi::xml_node child : node.children()) {
                if (isText(child)) {
                    if (!isBlank(child.value()))
                        fail(QStringLiteral("text directly inside <array>"));
                    continue;
                }
                if (child.type() == pugi::node_element)
                    array.push_back(value(child, depth + 1));
            }
            return Value(std::move(array));
        }
        if (std::strcmp(name, "string") == 0)
            return Value(text(node));
        if (std::strcmp(name, "integer") == 0)
            return integer(text(node));
        if (std::strcmp(name, "real") == 0)
            return real(text(node));
        if (std::strcmp(name, "true") == 0) {
            requireEmpty(node);
            return Value(true);
        }
        if (std::strcmp(name, "false") == 0) {
            requireEmpty(node);
            return Value(false);
        }
        if (std::strcmp(name, "date") == 0) {
            QString t = text(node);
            double seconds = 0;
            if (!parseXmlDate(t, seconds))
                fail(QStringLiteral("<date> \"%1\" is not a date").arg(t.left(40)));
            return Value::date(seconds);
        }
        if (std::strcmp(name, "data") == 0) {
            QByteArray encoded = text(node).toLatin1();
            encoded.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail(QStringLiteral("<data> is not base64"));
            return Value(decoded.decoded);
        }
        if (std::strcmp(name, "key") == 0)
            fail(QStringLiteral("<key> outside a <dict>"));
        fail(QStringLiteral("unknown element <%1>").arg(QString::fromUtf8(name).left(40)));
    }

    const PropertyListLimits &m_limits;
    qsizetype m_objects = 0;
};

// --- binary reading ----------------------------------------------------------------------------

class BinaryReader {
public:
    BinaryReader(const QByteArray &bytes, const PropertyListLimits &limits)
        : m_data(reinterpret_cast<const uint8_t *>(bytes.constData())), m_size(uint64_t(bytes.size())), m_limits(limits)
    {
    }

    Value read()
    {
        constexpr uint64_t HeaderSize = 8;
        constexpr uint64_t TrailerSize = 32;
        if (m_size < HeaderSize + 1 + TrailerSize)
            fail(QStringLiteral("binary property list is truncated"));
        if (std::memcmp(m_data, "bplist00", 8) != 0)
            fail(QStringLiteral("unsupported binary property list version"));

        const uint64_t trailer = m_size - TrailerSize;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        m_objectCount = readUnsigned(trailer + 8, 8);
        const uint64_t top = readUnsigned(trailer + 16, 8);
        m_tableOffset = readUnsigned(trailer + 24, 8);
        m_objectsEnd = trailer;

        if (m_offsetSize < 1 || m_offsetSize > 8)
            fail(QStringLiteral("offset size %1 is not 1 to 8 bytes").arg(m_offsetSize));
        if (m_refSize < 1 || m_refSize > 8)
            fail(QStringLiteral("object reference size %1 is not 1 to 8 bytes").arg(m_refSize));
        if (m_objectCount == 0)
            fail(QStringLiteral("binary property list has no objects"));
        if (m_objectCount > uint64_t(m_limits.maxObjects))
            fail(QStringLiteral("binary property list declares %1 objects, more than %2")
                     .arg(m_objectCount)
                     .arg(m_limits.maxObjects));
        if (top >= m_objectCount)
            fail(QStringLiteral("top object %1 is out of range").arg(top));
        if (m_tableOffset < HeaderSize + 1 || m_tableOffset > trailer)
            fail(QStringLiteral("offset table at %1 is outside the file").arg(m_tableOffset));
        if (m_objectCount > (trailer - m_tableOffset) / m_offsetSize)
            fail(QStringLiteral("offset table runs past the end of the file"));

        m_state.assign(size_t(m_objectCount), State::Unread);
        m_cache.assign(size_t(m_objectCount), Value());
        m_expanded.assign(size_t(m_objectCount), 0);
        uint64_t values = 0;
        return object(top, 0, values);
    }

private:
    enum class State : uint8_t { Unread, Reading, Done };

    uint64_t readUnsigned(uint64_t pos, unsigned size) const
    {
        if (pos > m_size || size > m_size - pos)
            fail(QStringLiteral("read past the end of the file"));
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v = (v << 8) | m_data[pos + i];
        return v;
    }

    // Reads within the object area only (before the trailer).
    void need(uint64_t pos, uint64_t count, uint64_t unit)
    {
        if (pos > m_objectsEnd || count > (m_objectsEnd - pos) / unit)
            fail(QStringLiteral("object at %1 runs past the end of the file").arg(pos));
    }

    // The length of a data, string or container object: the low nibble, or an integer object
    // after the marker when the nibble is 0xF.
    uint64_t length(uint8_t low, uint64_t &pos)
    {
        if (low != 0x0F)
            return low;
        need(pos, 1, 1);
        uint8_t marker = m_data[pos];
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3)
            fail(QStringLiteral("object at %1 has a malformed length").arg(pos));
        unsigned size = 1u << (marker & 0x0F);
        need(pos + 1, size, 1);
        uint64_t n = readUnsigned(pos + 1, size);
        pos += 1 + size;
        return n;
    }

    void addReferences(uint64_t n)
    {
        if (n > uint64_t(m_limits.maxReferences) || m_references + n > uint64_t(m_limits.maxReferences))
            fail(QStringLiteral("more than %1 container entries").arg(m_limits.maxReferences));
        m_references += n;
    }

    uint64_t reference(uint64_t pos) { return readUnsigned(pos, m_refSize); }

    // Adds a child's expanded size to its container's. Both are within the limit, so the sum
    // cannot overflow.
    void addExpanded(uint64_t &total, uint64_t child)
    {
        total += child;
        if (total > uint64_t(m_limits.maxExpandedObjects))
            fail(QStringLiteral("the property list stands for more than %1 values once its shared objects "
                                "are counted at every place")
                     .arg(m_limits.maxExpandedObjects));
    }

    // The object at index, decoded once and shared; expanded is set to the number of values
    // of the tree it stands for.
    Value object(uint64_t index, int depth, uint64_t &expanded)
    {
        if (index >= m_objectCount)
            fail(QStringLiteral("object reference %1 is out of range").arg(index));
        switch (m_state[size_t(index)]) {
        case State::Done:
            expanded = m_expanded[size_t(index)];
            return m_cache[size_t(index)];
        case State::Reading:
            fail(QStringLiteral("object %1 contains itself").arg(index));
        case State::Unread:
            break;
        }
        if (depth > m_limits.maxDepth)
            fail(QStringLiteral("nested deeper than %1").arg(m_limits.maxDepth));

        uint64_t offset = readUnsigned(m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_objectsEnd)
            fail(QStringLiteral("object %1 has an offset outside the file").arg(index));

        m_state[size_t(index)] = State::Reading;
        expanded = 1;
        Value v = decode(offset, depth, expanded);
        m_state[size_t(index)] = State::Done;
        m_cache[size_t(index)] = v;
        m_expanded[size_t(index)] = expanded;
        return v;
    }

    // expanded starts at 1 (the object itself); containers add their entries' sizes.
    Value decode(uint64_t offset, int depth, uint64_t &expanded)
    {
        const uint8_t marker = m_data[offset];
        const uint8_t low = marker & 0x0F;
        uint64_t pos = offset + 1;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x00)
                return Value::null();
            if (marker == 0x08)
                return Value(false);
            if (marker == 0x09)
                return Value(true);
            break;
        case 0x1: {
            if (low > 4)
                break;
            unsigned size = 1u << low;
            need(pos, size, 1);
            if (size <= 4)
                return Value((long long)readUnsigned(pos, size));
            if (size == 8)
                return Value((long long)int64_t(readUnsigned(pos, 8)));
            uint64_t high = readUnsigned(pos, 8);
            uint64_t lowBits = readUnsigned(pos + 8, 8);
            if (high == 0 && lowBits <= uint64_t(INT64_MAX))
                return Value((long long)lowBits);
            if (high == ~uint64_t(0) && int64_t(lowBits) < 0)
                return Value((long long)int64_t(lowBits));
            fail(QStringLiteral("integer at %1 is out of range").arg(offset));
        }
        case 0x2:
            if (low == 2) {
                need(pos, 4, 1);
                uint32_t bits = uint32_t(readUnsigned(pos, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return Value(f);
            }
            if (low == 3) {
                need(pos, 8, 1);
                uint64_t bits = readUnsigned(pos, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return Value(d);
            }
            break;
        case 0x3:
            if (marker == 0x33) {
                need(pos, 8, 1);
                uint64_t bits = readUnsigned(pos, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return Value::date(d);
            }
            break;
        case 0x4: {
            uint64_t n = length(low, pos);
            need(pos, n, 1);
            return Value(QByteArray(reinterpret_cast<const char *>(m_data + pos), qsizetype(n)));
        }
        case 0x5: {
            uint64_t n = length(low, pos);
            need(pos, n, 1);
            return Value(QString::fromLatin1(reinterpret_cast<const char *>(m_data + pos), qsizetype(n)));
        }
        case 0x6: {
            uint64_t n = length(low, pos);
            need(pos, n, 2);
            QString s(qsizetype(n), Qt::Uninitialized);
            char16_t *out = reinterpret_cast<char16_t *>(s.data());
            for (uint64_t i = 0; i < n; ++i)
                out[i] = char16_t((m_data[pos + 2 * i] << 8) | m_data[pos + 2 * i + 1]);
            return Value(std::move(s));
        }
        case 0x8: {
            unsigned size = low + 1u;
            if (size > 8)
                break;
            need(pos, size, 1);
            return Value(Dictionary{{QStringLiteral("CF$UID"), Value((long long)readUnsigned(pos, size))}});
        }
        case 0xA:
        case 0xC: {
            // A set reads as an array.
            uint64_t n = length(low, pos);
            need(pos, n, m_refSize);
            addReferences(n);
            ValueArray array;
            array.reserve(size_t(n));
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t size = 0;
                array.push_back(object(reference(pos + i * m_refSize), depth + 1, size));
                addExpanded(expanded, size);
            }
            return Value(std::move(array));
        }
        case 0xD: {
            uint64_t n = length(low, pos);
            if (n > uint64_t(INT64_MAX) / 2)
                fail(QStringLiteral("dictionary at %1 is too large").arg(offset));
            need(pos, 2 * n, m_refSize);
            addReferences(2 * n);
            std::vector<Dictionary::Entry> entries;
            entries.reserve(size_t(n));
            const uint64_t values = pos + n * m_refSize;
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t keySize = 0;
                uint64_t valueSize = 0;
                Value key = object(reference(pos + i * m_refSize), depth + 1, keySize);
                if (!key.isString())
                    fail(QStringLiteral("dictionary at %1 has a key that is not a string").arg(offset));
                addExpanded(expanded, keySize);
                entries.emplace_back(key.string(), object(reference(values + i * m_refSize), depth + 1, valueSize));
                addExpanded(expanded, valueSize);
            }
            return Value(Dictionary::fromEntries(std::move(entries)));
        }
        default:
            break;
        }
        fail(QStringLiteral("unknown object type 0x%1 at %2").arg(marker, 2, 16, QLatin1Char('0')).arg(offset));
    }

    const uint8_t *m_data;
    uint64_t m_size;
    const PropertyListLimits &m_limits;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_tableOffset = 0;
    uint64_t m_objectsEnd = 0;
    uint64_t m_references = 0;
    std::vector<State> m_state;
    std::vector<Value> m_cache;
    std::vector<uint64_t> m_expanded;
};

// --- XML writing -------------------------------------------------------------------------------

void appendHexReference(QByteArray &out, uint code)
{
    out += "&#x";
    out += QByteArray::number(code, 16);
    out += ';';
}

// &, < and > as entities; characters XML cannot carry (controls other than tab and line feed,
// lone surrogates, U+FFFE/U+FFFF) and carriage returns (which XML readers fold into line feeds)
// as character references, so that our reader gives back the very text written.
void appendEscaped(QByteArray &out, const QString &text)
{
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += QStringView(text).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = text.at(i).unicode();
        const char *entity = nullptr;
        bool reference = false;
        if (c == u'&')
            entity = "&amp;";
        else if (c == u'<')
            entity = "&lt;";
        else if (c == u'>')
            entity = "&gt;";
        else if ((c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF)
            reference = true;
        else if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            reference = true;
        } else if (QChar::isLowSurrogate(c))
            reference = true;
        if (!entity && !reference)
            continue;
        flush(i);
        if (entity)
            out += entity;
        else
            appendHexReference(out, c);
        runStart = i + 1;
    }
    flush(n);
}

QByteArray realText(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "+infinity" : "-infinity";
    return numberText(d).toLatin1();
}

void writeValue(QByteArray &out, const Value &v, int indent)
{
    const QByteArray tabs(indent, '\t');
    out += tabs;
    switch (v.type()) {
    case Value::Type::String:
        out += "<string>";
        appendEscaped(out, v.string());
        out += "</string>\n";
        return;
    case Value::Type::Bool:
        out += v.toBool() ? "<true/>\n" : "<false/>\n";
        return;
    case Value::Type::Int:
        out += "<integer>" + QByteArray::number(qlonglong(v.intValue())) + "</integer>\n";
        return;
    case Value::Type::Float:
        out += "<real>" +
            (std::isfinite(v.toDouble()) ? numberText(float(v.toDouble())).toLatin1() : realText(v.toDouble())) +
            "</real>\n";
        return;
    case Value::Type::Double:
        out += "<real>" + realText(v.toDouble()) + "</real>\n";
        return;
    case Value::Type::Date:
        out += "<date>" + xmlDateText(v.dateValue()) + "</date>\n";
        return;
    case Value::Type::Data: {
        QByteArray encoded = v.data().toBase64();
        out += "<data>\n";
        for (qsizetype i = 0; i < encoded.size(); i += 68)
            out += tabs + encoded.mid(i, 68) + '\n';
        out += tabs + "</data>\n";
        return;
    }
    case Value::Type::Array: {
        const ValueArray &array = v.array();
        if (array.empty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const Value &element : array)
            writeValue(out, element, indent + 1);
        out += tabs + "</array>\n";
        return;
    }
    case Value::Type::Dictionary: {
        const Dictionary &dict = v.dictionary();
        if (dict.isEmpty()) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        for (const auto &entry : dict) {
            out += tabs + "\t<key>";
            appendEscaped(out, entry.first);
            out += "</key>\n";
            writeValue(out, entry.second, indent + 1);
        }
        out += tabs + "</dict>\n";
        return;
    }
    default:
        throw Exception(InvalidArgumentException,
                        QStringLiteral("A property list cannot hold a value of type %1")
                            .arg(QString::fromLatin1(typeName(v.type()))));
    }
}

}  // namespace

PropertyListResult parsePropertyList(const QByteArray &bytes, const PropertyListLimits &limits)
{
    PropertyListResult result;
    try {
        if (bytes.size() > limits.maxSize)
            fail(QStringLiteral("property list of %1 bytes is larger than %2").arg(bytes.size()).arg(limits.maxSize));
        if (bytes.startsWith("bplist")) {
            result.format = PropertyListFormat::Binary;
            result.value = BinaryReader(bytes, limits).read();
        } else {
            qsizetype i = 0;
            if (bytes.startsWith("\xEF\xBB\xBF"))
                i = 3;
            while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r'))
                ++i;
            bool utf16 = bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE");
            if (bytes.isEmpty())
                fail(QStringLiteral("the property list is empty"));
            if (!utf16 && (i >= bytes.size() || bytes[i] != '<'))
                fail(QStringLiteral("not a property list in XML or binary form"));
            result.format = PropertyListFormat::Xml;
            result.value = XmlReader(limits).read(bytes);
        }
    } catch (const ReadError &e) {
        result.value = Value();
        result.error = e.message;
    } catch (const std::bad_alloc &) {
        result.value = Value();
        result.error = QStringLiteral("out of memory reading the property list");
    }
    return result;
}

Value readPropertyList(const QByteArray &bytes, const PropertyListLimits &limits)
{
    PropertyListResult result = parsePropertyList(bytes, limits);
    if (!result.ok())
        throw Exception(PropertyListReadException, result.error);
    return result.value;
}

PropertyListResult readPropertyListFile(const QString &path, const PropertyListLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PropertyListResult result;
        result.error = QStringLiteral("%1 could not be read: %2").arg(path, file.errorString());
        return result;
    }
    if (file.size() > limits.maxSize) {
        PropertyListResult result;
        result.error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maxSize);
        return result;
    }
    PropertyListResult result = parsePropertyList(file.read(limits.maxSize + 1), limits);
    if (!result.ok())
        result.error = path + QStringLiteral(": ") + result.error;
    return result;
}

QByteArray writeXmlPropertyList(const Value &root)
{
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    out += "<plist version=\"1.0\">\n";
    writeValue(out, root, 0);
    out += "</plist>\n";
    return out;
}

}  // namespace platform
