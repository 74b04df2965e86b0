#include "platform/foundation/StringTable.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QStringDecoder>

#include <map>
#include <mutex>

namespace platform {

namespace {

class Parser {
public:
    explicit Parser(const QString &text) : m_text(text) {}

    // Reads every complete entry up to the first error.
    void run(StringTable &table)
    {
        while (true) {
            if (!skipSpaceAndComments() || atEnd())
                return;
            QString key;
            if (!readText(key, QStringLiteral("a key")))
                return;
            if (!skipSpaceAndComments())
                return;
            if (peek() == u';') {
                ++m_pos;
                table.set(key, key);
                continue;
            }
            if (peek() != u'=') {
                fail(QStringLiteral("expected \"=\" or \";\" after the key \"%1\"").arg(key));
                return;
            }
            ++m_pos;
            if (!skipSpaceAndComments())
                return;
            QString value;
            if (!readText(value, QStringLiteral("a value")))
                return;
            if (!skipSpaceAndComments())
                return;
            if (peek() != u';') {
                fail(QStringLiteral("expected \";\" after the value of \"%1\"").arg(key));
                return;
            }
            ++m_pos;
            table.set(key, value);
        }
    }

    const QString &error() const { return m_error; }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead) : QChar(); }

    int lineAt(qsizetype pos) const
    {
        return 1 + int(QStringView(m_text).left(std::min(pos, m_text.size())).count(u'\n'));
    }

    bool fail(const QString &message, qsizetype at = -1)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at line %2").arg(message).arg(lineAt(at < 0 ? m_pos : at));
        return false;
    }

    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            QChar c = peek();
            if (c.isSpace() || c == QChar(0xFEFF)) {
                ++m_pos;
            } else if (c == u'/' && peek(1) == u'*') {
                qsizetype start = m_pos;
                qsizetype end = m_text.indexOf(QStringLiteral("*/"), m_pos + 2);
                if (end < 0)
                    return fail(QStringLiteral("unterminated comment"), start);
                m_pos = end + 2;
            } else if (c == u'/' && peek(1) == u'/') {
                qsizetype end = m_text.indexOf(u'\n', m_pos);
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isUnquotedCharacter(QChar c)
    {
        if (c.unicode() >= 0x80)
            return false;
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
            c == u'.' || c == u'$' || c == u':' || c == u'-';
    }

    static int hexValue(QChar c)
    {
        if (c >= u'0' && c <= u'9')
            return c.unicode() - u'0';
        if (c >= u'a' && c <= u'f')
            return c.unicode() - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c.unicode() - u'A' + 10;
        return -1;
    }

    bool readText(QString &out, const QString &what)
    {
        if (atEnd())
            return fail(QStringLiteral("the table ends where %1 should be").arg(what));
        if (peek() == u'"')
            return readQuoted(out);
        qsizetype start = m_pos;
        while (!atEnd() && isUnquotedCharacter(peek()))
            ++m_pos;
        if (m_pos == start)
            return fail(QStringLiteral("unexpected character \"%1\" where %2 should be").arg(peek()).arg(what));
        out = m_text.mid(start, m_pos - start);
        return true;
    }

    bool readQuoted(QString &out)
    {
        qsizetype start = m_pos;
        ++m_pos;  // the opening quote
        out.clear();
        while (true) {
            if (atEnd())
                return fail(QStringLiteral("unterminated quoted text"), start);
            QChar c = m_text.at(m_pos++);
            if (c == u'"')
                return true;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return fail(QStringLiteral("unterminated quoted text"), start);
            QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case u'n':
                out += u'\n';
                break;
            case u't':
                out += u'\t';
                break;
            case u'r':
                out += u'\r';
                break;
            case u'a':
                out += QChar(0x07);
                break;
            case u'b':
                out += QChar(0x08);
                break;
            case u'f':
                out += QChar(0x0C);
                break;
            case u'v':
                out += QChar(0x0B);
                break;
            case u'U':
            case u'u': {
                // Up to four hex digits: one UTF-16 unit, so a pair of escapes makes a
                // character beyond the basic plane.
                int value = 0;
                int digits = 0;
                while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
                    value = value * 16 + hexValue(peek());
                    ++m_pos;
                    ++digits;
                }
                if (digits == 0)
                    return fail(QStringLiteral("\\U without hex digits"));
                out += QChar(char16_t(value));
                break;
            }
            default:
                if (e >= u'0' && e <= u'7') {
                    int value = e.unicode() - u'0';
                    for (int k = 0; k < 2 && !atEnd() && peek() >= u'0' && peek() <= u'7'; ++k)
                        value = value * 8 + (m_text.at(m_pos++).unicode() - u'0');
                    out += QChar(char16_t(value & 0xFF));
                } else {
                    // \" \\ \' and any other escaped character stand for themselves.
                    out += e;
                }
                break;
            }
        }
    }

    const QString &m_text;
    qsizetype m_pos = 0;
    QString m_error;
};

QString decodeTable(const QByteArray &bytes, QString *error)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    bool utf16 = false;
    bool bigEndian = false;
    qsizetype skip = 0;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        utf16 = bigEndian = true;
        skip = 2;
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        utf16 = true;
        skip = 2;
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        skip = 3;
    } else if (n >= 2 && (b[0] == 0) != (b[1] == 0)) {
        // UTF-16 without a mark: a valid UTF-8 table has no NUL bytes at all.
        utf16 = true;
        bigEndian = b[0] == 0;
    }

    if (utf16) {
        if ((n - skip) % 2 != 0 && error && error->isEmpty())
            *error = QStringLiteral("odd number of bytes in UTF-16 text");
        QString text;
        text.reserve((n - skip) / 2);
        for (qsizetype i = skip; i + 1 < n; i += 2)
            text += QChar(bigEndian ? char16_t((b[i] << 8) | b[i + 1]) : char16_t((b[i + 1] << 8) | b[i]));
        return text;
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    if (decoder.hasError() && error && error->isEmpty())
        *error = QStringLiteral("text that is not UTF-8");
    return text;
}

struct Registry {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<const StringTable>> tables;
    QStringList directories;
};

Registry &registry()
{
    static auto *r = new Registry;
    return *r;
}

std::shared_ptr<const StringTable> loadTable(const QString &name, const QStringList &directories)
{
    auto table = std::make_shared<StringTable>();
    // A table name is one file name, never a path.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u'\\')) {
        log(QStringLiteral("String table name \"%@\" is not valid"), {Value(name)});
        return table;
    }
    QStringList candidates;
    for (const QString &dir : directories)
        candidates << dir + u'/' + name + QStringLiteral(".strings");
    candidates << QStringLiteral(":/strings/") + name + QStringLiteral(".strings");

    for (const QString &path : candidates) {
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            log(QStringLiteral("String table %@ could not be read: %@"), {Value(path), Value(file.errorString())});
            return table;
        }
        // Tables are small; a file of this size is not one.
        constexpr qint64 MaxTableSize = 16 * 1024 * 1024;
        if (file.size() > MaxTableSize) {
            log(QStringLiteral("String table %@ is too large"), {Value(path)});
            return table;
        }
        QString error;
        *table = StringTable::parse(file.readAll(), &error);
        if (!error.isEmpty())
            log(QStringLiteral("String table %@ is damaged: %@"), {Value(path), Value(error)});
        return table;
    }
    return table;
}

}  // namespace

StringTable StringTable::parse(const QByteArray &bytes, QString *error)
{
    QString decodeError;
    QString text = decodeTable(bytes, &decodeError);
    StringTable table = parseText(text, error);
    if (error && error->isEmpty())
        *error = decodeError;
    return table;
}

StringTable StringTable::parseText(const QString &text, QString *error)
{
    StringTable table;
    Parser parser(text);
    parser.run(table);
    if (error)
        *error = parser.error();
    return table;
}

std::optional<QString> StringTable::find(const QString &key) const
{
    auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    return m_entries[size_t(*it)].second;
}

QString StringTable::value(const QString &key) const
{
    return find(key).value_or(key);
}

void StringTable::set(const QString &key, const QString &value)
{
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        m_entries[size_t(*it)].second = value;
        return;
    }
    m_index.insert(key, qsizetype(m_entries.size()));
    m_entries.emplace_back(key, value);
}

std::shared_ptr<const StringTable> stringTable(const QString &name)
{
    Registry &r = registry();
    QStringList directories;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.tables.find(name);
        if (it != r.tables.end())
            return it->second;
        directories = r.directories;
    }
    // Read outside the lock (reading may log); when two threads race, the first one kept wins.
    auto table = loadTable(name, directories);
    std::lock_guard lock(r.mutex);
    auto [it, inserted] = r.tables.emplace(name, table);
    return it->second;
}

QString localizedString(const QString &key, const QString &table)
{
    return stringTable(table)->value(key);
}

void addStringTableDirectory(const QString &directory)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.directories << directory;
}

}  // namespace platform
