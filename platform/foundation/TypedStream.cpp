#include "platform/foundation/TypedStream.h"

#include <cstring>

namespace platform {

namespace {

constexpr int8_t kInt2 = -127;            // 0x81
constexpr int8_t kInt4 = -126;            // 0x82
constexpr int8_t kReal = -125;            // 0x83
constexpr int8_t kNew = -124;             // 0x84
constexpr int8_t kNil = -123;             // 0x85
constexpr int8_t kEnd = -122;             // 0x86
constexpr int64_t kReferenceBase = -110;  // 0x92: the first reference

struct Damaged {
    QString reason;
};

[[noreturn]] void fail(const char *reason)
{
    throw Damaged{QString::fromLatin1(reason)};
}

}  // namespace

std::optional<int64_t> TypedStreamValue::integer() const
{
    if (auto i = std::get_if<int64_t>(&value))
        return *i;
    return std::nullopt;
}

std::optional<double> TypedStreamValue::number() const
{
    if (auto d = std::get_if<double>(&value))
        return *d;
    if (auto i = std::get_if<int64_t>(&value))
        return double(*i);
    return std::nullopt;
}

const TypedStreamObject *TypedStreamValue::object() const
{
    if (auto o = std::get_if<const TypedStreamObject *>(&value))
        return *o;
    return nullptr;
}

const TypedStreamValue &TypedStreamCursor::next()
{
    static const TypedStreamValue nil;
    if (m_next >= m_values.size())
        return nil;
    return m_values[m_next++];
}

class TypedStreamReader {
public:
    TypedStreamReader(const QByteArray &bytes, TypedStream &out, const TypedStreamLimits &limits)
        : m_data(bytes), m_out(out), m_limits(limits)
    {
    }

    void run()
    {
        if (m_data.size() > m_limits.maxSize)
            fail("stream too large");
        if (u8() != 4)
            fail("unknown stream version");
        const QByteArray signature = rawString(readCount());
        if (signature == "typedstream")
            m_out.m_bigEndian = true;
        else if (signature != "streamtyped")
            fail("no typed stream signature");
        (void)integer(head());  // the system version
        while (m_pos < m_data.size())
            readGroup(m_out.m_values, 0);
    }

private:
    uint8_t u8()
    {
        if (m_pos >= m_data.size())
            fail("truncated stream");
        return uint8_t(m_data[m_pos++]);
    }
    int8_t head() { return int8_t(u8()); }

    uint64_t fixed(int bytes)
    {
        if (m_data.size() - m_pos < bytes)
            fail("truncated stream");
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint64_t b = uint8_t(m_data[m_pos + (m_out.m_bigEndian ? i : bytes - 1 - i)]);
            v = (v << 8) | b;
        }
        m_pos += bytes;
        return v;
    }

    int64_t integer(int8_t h)
    {
        if (h == kInt2)
            return int16_t(fixed(2));
        if (h == kInt4)
            return int32_t(fixed(4));
        if (h >= kInt2 && h <= kEnd)
            fail("a tag where a number belongs");
        return h;
    }

    qsizetype readCount()
    {
        const int64_t n = integer(head());
        if (n < 0 || n > m_data.size() - m_pos)
            fail("a length beyond the stream");
        return qsizetype(n);
    }

    QByteArray rawString(qsizetype n)
    {
        QByteArray s = m_data.mid(m_pos, n);
        m_pos += n;
        return s;
    }

    size_t reference(int8_t h, size_t tableSize)
    {
        const int64_t index = integer(h) - kReferenceBase;
        if (index < 0 || uint64_t(index) >= tableSize)
            fail("a reference to nothing read before");
        return size_t(index);
    }

    // A shared string (type encodings, class names): new, nil or a reference.
    std::optional<QByteArray> sharedString()
    {
        const int8_t h = head();
        if (h == kNil)
            return std::nullopt;
        if (h == kNew) {
            QByteArray s = rawString(readCount());
            m_sharedStrings.push_back(s);
            return s;
        }
        return m_sharedStrings[reference(h, m_sharedStrings.size())];
    }

    void noteEntry()
    {
        if (qsizetype(m_table.size()) >= m_limits.maxObjects)
            fail("too many objects");
    }

    // A class chain after its first head byte; adds each new class to the object table.
    void readClassChain(int8_t h, QStringList &names, int links)
    {
        if (links > m_limits.maxDepth)
            fail("class chain too long");
        if (h == kNil)
            return;
        if (h != kNew) {
            const Entry &e = m_table[reference(h, m_table.size())];
            if (!e.isClass)
                fail("a class reference to something else");
            names += e.classNames;
            return;
        }
        const auto name = sharedString();
        if (!name)
            fail("a class without a name");
        (void)integer(head());  // its version
        noteEntry();
        const size_t index = m_table.size();
        m_table.push_back({nullptr, true, {}, {}});
        QStringList chain{QString::fromLatin1(*name)};
        readClassChain(head(), chain, links + 1);
        m_table[index].classNames = chain;
        names += chain;
    }

    const TypedStreamObject *readObject(int depth)
    {
        if (depth > m_limits.maxDepth)
            fail("objects nested too deeply");
        const int8_t h = head();
        if (h == kNil)
            return nullptr;
        if (h != kNew) {
            const Entry &e = m_table[reference(h, m_table.size())];
            if (!e.object)
                fail("an object reference to something else");
            return e.object;
        }
        noteEntry();
        m_out.m_objects.push_back(std::make_unique<TypedStreamObject>());
        TypedStreamObject *object = m_out.m_objects.back().get();
        // The object is numbered before its class chain.
        m_table.push_back({object, false, {}, {}});
        readClassChain(head(), object->classNames, depth);
        for (;;) {
            if (m_pos >= m_data.size())
                fail("an object without its end");
            if (int8_t(m_data[m_pos]) == kEnd) {
                ++m_pos;
                break;
            }
            readGroup(object->values, depth + 1);
        }
        return object;
    }

    // One typed group: its type encoding, then one value per type.
    void readGroup(std::vector<TypedStreamValue> &into, int depth)
    {
        const auto type = sharedString();
        if (!type)
            fail("a group without a type");
        qsizetype i = 0;
        readTypes(*type, i, into, depth, 0);
    }

    void readTypes(const QByteArray &type, qsizetype &i, std::vector<TypedStreamValue> &into, int depth, int nesting)
    {
        if (nesting > m_limits.maxDepth)
            fail("types nested too deeply");
        while (i < type.size()) {
            const char t = type[i++];
            if (t == '}')
                return;
            readValue(t, type, i, into, depth, nesting);
        }
    }

    void readValue(char t, const QByteArray &type, qsizetype &i, std::vector<TypedStreamValue> &into, int depth,
                   int nesting)
    {
        if (into.size() >= size_t(m_limits.maxObjects))
            fail("too many values");
        TypedStreamValue v;
        switch (t) {
        case 'c':
        case 'C':
            v.value = int64_t(t == 'c' ? int64_t(int8_t(u8())) : int64_t(u8()));
            break;
        case 'i':
        case 'I':
        case 's':
        case 'S':
        case 'l':
        case 'L':
        case 'q':
        case 'Q':
            v.value = integer(head());
            break;
        case 'f':
        case 'd': {
            const int8_t h = head();
            if (h == kReal) {
                if (t == 'f') {
                    const uint32_t bits = uint32_t(fixed(4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    v.value = double(f);
                } else {
                    const uint64_t bits = fixed(8);
                    double d;
                    std::memcpy(&d, &bits, 8);
                    v.value = d;
                }
            } else {
                v.value = double(integer(h));
            }
            break;
        }
        case '+':
            v.value = rawString(readCount());
            break;
        case '*': {
            const int8_t h = head();
            if (h == kNil)
                break;
            if (h == kNew) {
                noteEntry();
                QByteArray s = rawString(readCount());
                m_table.push_back({nullptr, false, {}, s});
                v.value = s;
            } else {
                v.value = m_table[reference(h, m_table.size())].string;
            }
            break;
        }
        case '@':
            if (const TypedStreamObject *o = readObject(depth + 1))
                v.value = o;
            break;
        case '#': {
            QStringList names;
            readClassChain(head(), names, depth);
            if (!names.isEmpty())
                v.value = TypedStreamValue::ClassName{names.first()};
            break;
        }
        case '[': {
            qsizetype count = 0;
            int digits = 0;
            while (i < type.size() && type[i] >= '0' && type[i] <= '9') {
                if (++digits > 9)
                    fail("an array too long");
                count = count * 10 + (type[i++] - '0');
            }
            if (i >= type.size())
                fail("an array type without its element");
            const char element = type[i++];
            if (i >= type.size() || type[i] != ']')
                fail("an array type not closed");
            ++i;
            if (element == 'c' || element == 'C') {
                if (count > m_data.size() - m_pos)
                    fail("an array beyond the stream");
                v.value = rawString(count);
            } else {
                for (qsizetype k = 0; k < count; ++k) {
                    if (m_pos >= m_data.size())
                        fail("truncated stream");
                    readValue(element, type, i, into, depth, nesting + 1);
                }
                return;
            }
            break;
        }
        case '{': {
            // The name up to "=", then the fields, flattened.
            while (i < type.size() && type[i] != '=' && type[i] != '}')
                ++i;
            if (i < type.size() && type[i] == '=')
                ++i;
            readTypes(type, i, into, depth, nesting + 1);
            return;
        }
        default:
            fail("an unknown type");
        }
        into.push_back(std::move(v));
    }

    struct Entry {
        const TypedStreamObject *object = nullptr;
        bool isClass = false;
        QStringList classNames;
        QByteArray string;
    };

    const QByteArray &m_data;
    TypedStream &m_out;
    const TypedStreamLimits &m_limits;
    qsizetype m_pos = 0;
    std::vector<QByteArray> m_sharedStrings;
    std::vector<Entry> m_table;
};

TypedStream TypedStream::read(const QByteArray &bytes, const TypedStreamLimits &limits)
{
    TypedStream stream;
    TypedStreamReader reader(bytes, stream, limits);
    try {
        reader.run();
    } catch (const Damaged &d) {
        stream.m_error = d.reason;
    }
    return stream;
}

}  // namespace platform
