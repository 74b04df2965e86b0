#include "platform/foundation/Format.h"

#include "platform/foundation/Log.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

// Widths and precisions beyond this are clamped: a format is program text, but a typo such as
// "%999999999d" must not allocate gigabytes.
constexpr int MaxFieldWidth = 4096;

struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    int width = -1;
    int precision = -1;
};

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads a decimal number at i (at least one digit), clamped to MaxFieldWidth.
int readNumber(const QString &fmt, qsizetype &i)
{
    int n = 0;
    while (i < fmt.size() && isDigit(fmt.at(i))) {
        n = std::min(MaxFieldWidth, n * 10 + (fmt.at(i).unicode() - u'0'));
        ++i;
    }
    return n;
}

bool isLengthModifier(QChar c)
{
    switch (c.unicode()) {
    case u'h':
    case u'l':
    case u'q':
    case u'z':
    case u't':
    case u'j':
    case u'L':
        return true;
    default:
        return false;
    }
}

QString pad(QString body, const Spec &spec)
{
    if (spec.width > body.size()) {
        QString fill(spec.width - body.size(), u' ');
        body = spec.left ? body + fill : fill + body;
    }
    return body;
}

// Sign and prefix stay in front of zero padding ("-007", "0x0f").
QString padNumber(const QString &prefix, const QString &digits, const Spec &spec, bool zeroAllowed)
{
    qsizetype length = prefix.size() + digits.size();
    if (spec.width > length) {
        if (spec.left)
            return prefix + digits + QString(spec.width - length, u' ');
        if (spec.zero && zeroAllowed)
            return prefix + QString(spec.width - length, u'0') + digits;
        return QString(spec.width - length, u' ') + prefix + digits;
    }
    return prefix + digits;
}

QString unsignedDigits(uint64_t v, int base, bool upper)
{
    char buffer[72];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v, base);
    QString s = QString::fromLatin1(buffer, result.ptr - buffer);
    return upper ? s.toUpper() : s;
}

QString formatInteger(const Value &arg, QChar conv, const Spec &spec)
{
    int64_t value = arg.toInt64();
    bool isSigned = conv == u'd' || conv == u'i';
    int base = 10;
    if (conv == u'x' || conv == u'X')
        base = 16;
    else if (conv == u'o')
        base = 8;

    bool negative = isSigned && value < 0;
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    QString digits = unsignedDigits(magnitude, base, conv == u'X');
    // C's rule: an explicit precision of 0 prints nothing for the value 0.
    if (spec.precision == 0 && magnitude == 0)
        digits.clear();
    if (spec.precision > digits.size())
        digits = QString(spec.precision - digits.size(), u'0') + digits;

    QString prefix;
    if (isSigned) {
        if (negative)
            prefix = QStringLiteral("-");
        else if (spec.plus)
            prefix = QStringLiteral("+");
        else if (spec.space)
            prefix = QStringLiteral(" ");
    } else if (spec.alt) {
        if (base == 16 && magnitude != 0)
            prefix = conv == u'X' ? QStringLiteral("0X") : QStringLiteral("0x");
        else if (base == 8 && !digits.startsWith(u'0'))
            digits.prepend(u'0');
    }
    // With a precision the '0' flag is ignored, as in C.
    return padNumber(prefix, digits, spec, spec.precision < 0);
}

QString formatFloating(const Value &arg, QChar conv, const Spec &spec)
{
    double value = arg.toDouble();
    bool upper = conv.isUpper();
    QChar lower = conv.toLower();
    bool negative = std::signbit(value);
    double magnitude = std::fabs(value);

    QString prefix;
    if (negative && !std::isnan(value))
        prefix = QStringLiteral("-");
    else if (spec.plus)
        prefix = QStringLiteral("+");
    else if (spec.space)
        prefix = QStringLiteral(" ");

    if (!std::isfinite(magnitude)) {
        QString text = std::isnan(magnitude) ? QStringLiteral("nan") : QStringLiteral("inf");
        return padNumber(prefix, upper ? text.toUpper() : text, spec, false);
    }

    int precision = spec.precision < 0 ? 6 : spec.precision;
    // std::to_chars is locale independent; 4096 digits of precision fit in a few kilobytes.
    std::string buffer(size_t(precision) + 400, '\0');
    std::chars_format fmt = lower == u'f' ? std::chars_format::fixed
        : lower == u'e'                   ? std::chars_format::scientific
                                          : std::chars_format::general;
    int used = precision;
    if (lower == u'g' && used == 0)
        used = 1;
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, fmt, used);
    if (result.ec != std::errc())
        return QString();
    QString digits = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());

    if (lower == u'g' && spec.alt && !digits.contains(u'.')) {
        // '#' keeps the decimal point; trailing zeros are not restored.
        qsizetype e = digits.indexOf(u'e');
        digits.insert(e < 0 ? digits.size() : e, u'.');
    } else if (lower != u'g' && spec.alt && precision == 0) {
        qsizetype e = digits.indexOf(u'e');
        digits.insert(e < 0 ? digits.size() : e, u'.');
    }
    if (upper)
        digits = digits.toUpper();
    return padNumber(prefix, digits, spec, true);
}

QString formatText(QString text, const Spec &spec)
{
    if (spec.precision >= 0 && spec.precision < text.size())
        text.truncate(spec.precision);
    return pad(text, spec);
}

QString formatCharacter(const Value &arg, const Spec &spec)
{
    QString text;
    if (arg.isString()) {
        QString s = arg.string();
        if (!s.isEmpty())
            text = s.left(s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1);
    } else {
        int64_t code = arg.toInt64();
        if (code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            char32_t c = char32_t(code);
            text = QString::fromUcs4(&c, 1);
        }
    }
    return pad(text, spec);
}

thread_local int g_loggingDepth = 0;

}  // namespace

QString formatQuietly(const QString &fmt, const std::vector<Value> &args, bool *missing,
                      QString (*substitution)(const QString &))
{
    QString out;
    out.reserve(fmt.size() + 16);
    size_t nextArgument = 0;
    bool anyMissing = false;
    const qsizetype n = fmt.size();

    qsizetype i = 0;
    while (i < n) {
        QChar c = fmt.at(i);
        if (c != u'%') {
            // Copy the literal run in one piece.
            qsizetype next = fmt.indexOf(u'%', i);
            if (next < 0)
                next = n;
            out += QStringView(fmt).mid(i, next - i);
            i = next;
            continue;
        }

        const qsizetype start = i;
        ++i;
        if (i < n && fmt.at(i) == u'%') {
            out += u'%';
            ++i;
            continue;
        }

        // An optional position "n$".
        long position = -1;
        {
            qsizetype j = i;
            if (j < n && isDigit(fmt.at(j)) && fmt.at(j) != u'0') {
                int number = readNumber(fmt, j);
                if (j < n && fmt.at(j) == u'$') {
                    position = number;
                    i = j + 1;
                }
            }
        }

        Spec spec;
        for (; i < n; ++i) {
            QChar f = fmt.at(i);
            if (f == u'-')
                spec.left = true;
            else if (f == u'0')
                spec.zero = true;
            else if (f == u'+')
                spec.plus = true;
            else if (f == u' ')
                spec.space = true;
            else if (f == u'#')
                spec.alt = true;
            else if (f == u'\'')
                ;  // thousands grouping: the C locale has none
            else
                break;
        }
        if (i < n && isDigit(fmt.at(i)))
            spec.width = readNumber(fmt, i);
        if (i < n && fmt.at(i) == u'.') {
            ++i;
            spec.precision = readNumber(fmt, i);  // "%.d" means precision 0, as in C
        }
        while (i < n && isLengthModifier(fmt.at(i)))
            ++i;

        if (i >= n) {
            // A conversion cut off by the end of the format stays as it is.
            out += QStringView(fmt).mid(start);
            break;
        }
        QChar conv = fmt.at(i);
        ++i;

        enum class Kind { Object, Integer, Floating, Text, Character, Unknown } kind = Kind::Unknown;
        switch (conv.unicode()) {
        case u'@':
            kind = Kind::Object;
            break;
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        case u'D':
        case u'U':
        case u'O':
            kind = Kind::Integer;
            break;
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            kind = Kind::Floating;
            break;
        case u's':
        case u'S':
            kind = Kind::Text;
            break;
        case u'c':
        case u'C':
            kind = Kind::Character;
            break;
        default:
            break;
        }
        if (kind == Kind::Unknown) {
            out += QStringView(fmt).mid(start, i - start);
            continue;
        }

        size_t index = position > 0 ? size_t(position - 1) : nextArgument++;
        if (index >= args.size()) {
            anyMissing = true;
            continue;
        }
        const Value &arg = args[index];
        // The old capital forms are the long forms of d, u and o.
        if (conv == u'D')
            conv = u'd';
        else if (conv == u'U')
            conv = u'u';
        else if (conv == u'O')
            conv = u'o';

        QString piece;
        switch (kind) {
        case Kind::Object:
            piece = formatText(arg.description(), spec);
            break;
        case Kind::Integer:
            piece = formatInteger(arg, conv, spec);
            break;
        case Kind::Floating:
            piece = formatFloating(arg, conv, spec);
            break;
        case Kind::Text:
            piece = formatText(arg.isNil() ? QStringLiteral("(null)") : arg.toString(), spec);
            break;
        case Kind::Character:
            piece = formatCharacter(arg, spec);
            break;
        case Kind::Unknown:
            break;
        }
        out += substitution ? substitution(piece) : piece;
    }

    if (missing)
        *missing = anyMissing;
    return out;
}

QString format(const QString &fmt, const std::vector<Value> &args)
{
    bool missing = false;
    QString out = formatQuietly(fmt, args, &missing);
    if (missing && g_loggingDepth == 0) {
        // The log line's own format has all its arguments; the guard only makes sure of it.
        struct Depth {
            Depth() { ++g_loggingDepth; }
            ~Depth() { --g_loggingDepth; }
        } depth;
        log(QStringLiteral("Format \"%@\" was given too few arguments (%d)"), {Value(fmt), Value(qint64(args.size()))});
    }
    return out;
}

}  // namespace platform
