/*
 * Assembles the stream in memory: the constructor writes the header, each call appends, and
 * bytes() gives what has been written so far. A caller announces types with group(), then writes
 * the matching values, and closes each beginObject() with endObject(). Strings and classes that
 * were written before are replaced by their number, so the order of calls decides the numbering
 * that later references rely on.
 */
#pragma once

// A test-only writer of the old sequential archive format, in either byte order, enough to
// write the previous version's item archives and hostile variants of them.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>

class TypedStreamWriter {
public:
    explicit TypedStreamWriter(bool bigEndian) : m_big(bigEndian)
    {
        m_out.append(char(4));
        // The length of the signature that follows; both spellings have 11 letters.
        m_out.append(char(11));
        m_out.append(bigEndian ? "typedstream" : "streamtyped");
        integer(1000);
    }

    const QByteArray &bytes() const { return m_out; }

    void integer(int64_t v)
    {
        // One byte holds -110 to 127. The bytes 0x80 to 0x91 are thereby left free for marks such
        // as 0x81 and 0x84. In big-endian order 320 becomes 81 01 40.
        if (v >= -110 && v <= 127) {
            m_out.append(char(int8_t(v)));
        } else if (v >= INT16_MIN && v <= INT16_MAX) {
            m_out.append(char(0x81));
            fixed(uint64_t(v), 2);
        } else {
            m_out.append(char(0x82));
            fixed(uint64_t(v), 4);
        }
    }
    void fixed(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            // For 1000 in two bytes, big-endian order shifts by 8 and then 0, giving 03 E8; the
            // other order gives E8 03.
            const int shift = 8 * (m_big ? bytes - 1 - i : i);
            m_out.append(char((v >> shift) & 0xFF));
        }
    }
    void sharedString(const QByteArray &s)
    {
        const auto found = m_shared.find(s);
        if (found != m_shared.end()) {
            // Numbers are stored with 110 taken off: the first string is 0 and is written as -110,
            // which still fits one byte.
            integer(*found - 110);
            return;
        }
        m_shared.insert(s, int(m_shared.size()));
        m_out.append(char(0x84));
        integer(s.size());
        m_out.append(s);
    }
    void group(const QByteArray &types) { sharedString(types); }

    // Starts an object of the class chain (own class first); answers its table index.
    int beginObject(const QStringList &chain)
    {
        m_out.append(char(0x84));
        // The object takes its number before its classes do. In a fresh stream a string object is
        // 0, NSString 1 and NSObject 2.
        const int index = m_table++;
        for (const QString &name : chain) {
            const auto known = m_classes.find(name);
            // A known class brings its superclasses with it, so the chain ends here without the
            // 0x85 mark.
            if (known != m_classes.end()) {
                integer(*known - 110);
                return index;
            }
            m_out.append(char(0x84));
            sharedString(name.toLatin1());
            integer(0);
            m_classes.insert(name, m_table++);
        }
        m_out.append(char(0x85));
        return index;
    }
    void endObject() { m_out.append(char(0x86)); }
    void reference(int index) { integer(index - 110); }
    void nil() { m_out.append(char(0x85)); }

    // Whole values inside a group of type "@".
    int string(const QByteArray &utf8)
    {
        const int index = beginObject({"NSString", "NSObject"});
        group("+");
        integer(utf8.size());
        m_out.append(utf8);
        endObject();
        return index;
    }
    int data(const QByteArray &bytes)
    {
        const int index = beginObject({"NSData", "NSObject"});
        group("i");
        integer(bytes.size());
        group("[" + QByteArray::number(bytes.size()) + "c]");
        m_out.append(bytes);
        endObject();
        return index;
    }
    int date(double secondsSince2001)
    {
        const int index = beginObject({"NSDate", "NSObject"});
        group("d");
        m_out.append(char(0x83));
        uint64_t bits;
        // Copies the bit pattern of the double into an integer, so that fixed() can put its bytes
        // in order.
        std::memcpy(&bits, &secondsSince2001, 8);
        fixed(bits, 8);
        endObject();
        return index;
    }
    void raw(const QByteArray &bytes) { m_out.append(bytes); }

private:
    bool m_big;
    QByteArray m_out;
    QHash<QByteArray, int> m_shared;
    QHash<QString, int> m_classes;
    // The next free number, counted over objects and classes together.
    int m_table = 0;
};
