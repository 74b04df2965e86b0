/*
 * Turns styled text into an RTF document held in a byte array. One pass over the runs gathers
 * fonts and colours, because the header tables must come before the body that refers to them by
 * index. A second pass writes paragraph settings, links and character settings ahead of the
 * characters they govern. The writer remembers the formatting in force at the end of the output,
 * so it writes only changes and must restore that memory whenever a group closes.
 */
#include "platform/text/CodePages.h"
#include "platform/text/Rtf.h"

#include <cmath>
#include <vector>

namespace platform {

namespace {

// Matches on the start of the lower-cased name, so "Arial Black" gives \fswiss; table entries must
// therefore be lower case. The result carries its own backslash and goes to raw(), not word().
// Unmatched names get \fnil.
const char *fontFamilyClass(const QString &family)
{
    const QString f = family.toLower();
    for (const char *swiss : {"helvetica", "arial", "verdana", "geneva", "lucida grande", "tahoma", "dejavu sans",
                              "nimbus sans", "gill sans", "futura", "optima"}) {
        if (f.startsWith(QLatin1String(swiss)))
            return "\\fswiss";
    }
    for (const char *roman : {"times", "georgia", "palatino", "baskerville", "garamond", "cochin", "dejavu serif",
                              "nimbus roman", "new york", "book antiqua"}) {
        if (f.startsWith(QLatin1String(roman)))
            return "\\froman";
    }
    for (const char *modern : {"courier", "monaco", "menlo", "andale mono", "dejavu sans mono", "nimbus mono",
                               "consolas", "lucida console"}) {
        if (f.startsWith(QLatin1String(modern)))
            return "\\fmodern";
    }
    return "\\fnil";
}

int halfPoints(qreal pixelSize)
{
    return qBound(1, int(std::lround(pixelSize * 2)), 4000);
}

int twips(qreal pixels)
{
    // The bound is applied before multiplying, so the result stays within plus or minus 1,000,000
    // and fits an int. A value of 12.5 becomes 250.
    return int(std::lround(qBound<qreal>(-50000, pixels, 50000) * 20));
}

// Good for one document: write() appends to the buffer and tables without clearing them, so each
// document needs a new instance.
class Writer {
public:
    QByteArray write(const StyledText &text);

private:
    void word(const char *w)
    {
        m_out += '\\';
        m_out += w;
        m_needDelimiter = true;
    }
    void word(const char *w, int value)
    {
        m_out += '\\';
        m_out += w;
        m_out += QByteArray::number(value);
        m_needDelimiter = true;
    }
    void raw(const char *s)
    {
        m_out += s;
        m_needDelimiter = false;
    }
    // A control word runs on into following letters or digits, so plain text after one needs a
    // space, which readers swallow: a tab followed by "a" is written "\tab a". Output starting
    // with a backslash or brace ends the word by itself, which is why only this method checks the
    // flag.
    void literal(char c)
    {
        if (m_needDelimiter)
            m_out += ' ';
        m_needDelimiter = false;
        m_out += c;
    }
    void character(char16_t c);
    void string(const QString &s, bool inTable);
    void paragraphStyle(const TextAttributes &a);
    void characterStyle(const TextAttributes &target);
    void openLink(const QString &url);
    void closeLink();
    int fontIndex(const QString &family) const;
    int colorIndex(const QColor &color) const;

    QByteArray m_out;
    bool m_needDelimiter = false;
    std::vector<QString> m_fonts;
    std::vector<QRgb> m_colors;
    TextAttributes m_current;  // the character style in force where the output is
    // Copy of m_current taken when a link's group opens, put back when it closes.
    TextAttributes m_beforeLink;
    bool m_inLink = false;
    QString m_link;
};

int Writer::fontIndex(const QString &family) const
{
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts[i] == family)
            return int(i);
    }
    return -1;
}

// Returns a 1-based index, because entry 0 of the table is the empty default one. Zero thus means
// both "no colour set" and "not in the table", and write() relies on the latter while collecting.
// Alpha is ignored, so colours differing only in opacity share an entry.
int Writer::colorIndex(const QColor &color) const
{
    if (!color.isValid())
        return 0;
    const QRgb rgb = color.rgb();
    for (size_t i = 0; i < m_colors.size(); ++i) {
        if (m_colors[i] == rgb)
            return int(i) + 1;
    }
    return 0;
}

void Writer::character(char16_t c)
{
    switch (c) {
    case u'\\':
        raw("\\\\");
        return;
    case u'{':
        raw("\\{");
        return;
    case u'}':
        raw("\\}");
        return;
    case u'\t':
        word("tab");
        return;
    case u'\n':
        // A backslash before a line break is RTF's short form of \par, ending the paragraph.
        raw("\\\n");
        return;
    case 0x2028:
        word("line");
        return;
    default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
        literal(char(c));
        return;
    }
    const int byte = c >= 0x80 ? codepages::cp1252ByteFor(c) : -1;
    if (byte >= 0x80) {
        static const char hex[] = "0123456789abcdef";
        m_out += "\\'";
        m_out += hex[byte >> 4];
        m_out += hex[byte & 15];
        m_needDelimiter = false;
        return;
    }
    // \uc1 is in force: the '?' is what readers without Unicode show.
    m_out += "\\u";
    m_out += QByteArray::number(int(qint16(c)));
    m_out += '?';
    m_needDelimiter = false;
}

void Writer::string(const QString &s, bool inTable)
{
    for (QChar c : s) {
        if (inTable && (c == u';' || c.unicode() < 0x20 || c == QChar::LineSeparator))
            continue;  // a font name ends at ';' and holds no control characters
        character(c.unicode());
    }
}

// \pard resets every paragraph property, so only values that differ from the defaults follow it.
// Negative indents are kept: a first line indent of -10 gives \fi-200.
void Writer::paragraphStyle(const TextAttributes &a)
{
    word("pard");
    switch (a.alignment) {
    case TextAlignment::Natural:
        break;
    case TextAlignment::Left:
        word("ql");
        break;
    case TextAlignment::Center:
        word("qc");
        break;
    case TextAlignment::Right:
        word("qr");
        break;
    case TextAlignment::Justified:
        word("qj");
        break;
    }
    if (a.leftIndent != 0)
        word("li", twips(a.leftIndent));
    if (a.rightIndent != 0)
        word("ri", twips(a.rightIndent));
    if (a.firstLineIndent != 0)
        word("fi", twips(a.firstLineIndent));
    if (a.spaceBefore != 0)
        word("sb", twips(a.spaceBefore));
    if (a.spaceAfter != 0)
        word("sa", twips(a.spaceAfter));
}

void Writer::characterStyle(const TextAttributes &t)
{
    TextAttributes &c = m_current;
    // A run with no family or size of its own needs the reader's default back, and no single word
    // unsets just those. \plain resets all character formatting, so the remembered style is cut
    // back to its paragraph part and the comparisons below write again whatever the new run still
    // needs.
    if ((!c.fontFamily.isEmpty() && t.fontFamily.isEmpty()) || (c.pixelSize != 0 && t.pixelSize == 0)) {
        word("plain");
        const TextAttributes paragraph = c.paragraphStyleOnly();
        c = paragraph;
    }
    if (t.fontFamily != c.fontFamily)
        word("f", qMax(0, fontIndex(t.fontFamily)));
    if (t.pixelSize != c.pixelSize)
        word("fs", halfPoints(t.pixelSize));
    if (t.bold != c.bold)
        word(t.bold ? "b" : "b0");
    if (t.italic != c.italic)
        word(t.italic ? "i" : "i0");
    if (t.underline != c.underline)
        word(t.underline ? "ul" : "ulnone");
    if (t.strikethrough != c.strikethrough)
        word(t.strikethrough ? "strike" : "strike0");
    if (t.script != c.script)
        word(t.script == TextScript::Superscript ? "super" : t.script == TextScript::Subscript ? "sub" : "nosupersub");
    if (t.foreground != c.foreground)
        word("cf", colorIndex(t.foreground));
    if (t.background != c.background)
        word("cb", colorIndex(t.background));
    // No control words for the link or paragraph settings are written here, so those fields keep
    // their old values instead of taking the target's.
    const QString link = c.link;
    const TextAttributes paragraph = c;
    c = t;
    c.link = link;
    c.setParagraphStyle(paragraph);
}

// Leaves two groups open, the field and its result, so that the runs written next become the
// visible link text. closeLink() must follow before the document ends.
void Writer::openLink(const QString &url)
{
    raw("{\\field{\\*\\fldinst{HYPERLINK \"");
    QString escaped;
    for (QChar ch : url) {
        // Field instructions have their own backslash escaping beneath RTF's. A quote in the
        // address becomes \" here, and character() then doubles the backslash, giving \\" in the
        // output.
        if (ch == u'\\' || ch == u'"')
            escaped += u'\\';
        escaped += ch;
    }
    for (QChar ch : escaped) {
        if (ch == u'\n')
            raw("\\u10?");  // a paragraph mark means nothing inside the instruction
        else
            character(ch.unicode());
    }
    raw("\"}}{\\fldrslt");
    // raw() has just cleared the flag, but the text ends in a control word, so link text starting
    // with a letter would otherwise merge into \fldrslt.
    m_needDelimiter = true;
    m_beforeLink = m_current;
    m_inLink = true;
    m_link = url;
}

void Writer::closeLink()
{
    if (!m_inLink)
        return;
    raw("}}");
    // Closing the groups makes the reader drop formatting set inside them, so the remembered style
    // must go back too. Otherwise a bold set within the link would be thought still on, and a
    // following bold run would come out plain.
    m_current = m_beforeLink;
    m_inLink = false;
    m_link.clear();
}

QByteArray Writer::write(const StyledText &text)
{
    const QString s = text.plainText();
    // Mostly one byte per character; reserving avoids regrowing the output for long texts.
    m_out.reserve(s.size() + s.size() / 4 + 512);
    const QList<TextRun> &runs = text.runs();
    for (const TextRun &run : runs) {
        // Registering a font or colour only when its lookup fails keeps the tables free of
        // duplicates and in order of first use.
        const TextAttributes &a = run.attributes;
        if (!a.fontFamily.isEmpty() && fontIndex(a.fontFamily) < 0)
            m_fonts.push_back(a.fontFamily);
        for (const QColor &color : {a.foreground, a.background}) {
            if (color.isValid() && colorIndex(color) == 0)
                m_colors.push_back(color.rgb());
        }
    }

    raw("{\\rtf1\\ansi\\ansicpg1252\\uc1\n{\\fonttbl");
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        word("f", int(i));
        raw(fontFamilyClass(m_fonts[i]));
        word("fcharset0");
        string(m_fonts[i], true);
        raw(";");
    }
    // The lone semicolon is the empty entry 0, which shifts the collected colours to start at 1 as
    // colorIndex() expects.
    raw("}\n{\\colortbl;");
    for (QRgb rgb : m_colors) {
        word("red", qRed(rgb));
        word("green", qGreen(rgb));
        word("blue", qBlue(rgb));
        raw(";");
    }
    raw("}\n");

    bool first = true;
    TextAttributes paragraph;
    for (const TextRun &run : runs) {
        const TextAttributes &a = run.attributes;
        // Paragraph style is looked at only where a run begins at a paragraph start. Paragraphs
        // starting inside a run share its attributes, and RTF carries paragraph settings forward
        // until the next \pard.
        const bool paragraphStart = run.start == 0 || s[run.start - 1] == u'\n';
        if (paragraphStart && (first || !a.hasSameParagraphStyle(paragraph))) {
            // \pard inside the link's group would end with it.
            closeLink();
            if (!first)
                raw("\n");
            paragraphStyle(a);
            paragraph = a.paragraphStyleOnly();
            first = false;
        }
        // closeLink() clears m_link, so a link that was cut by a paragraph change above differs
        // again here and is reopened for its next paragraph.
        if (a.link != m_link) {
            closeLink();
            if (!a.link.isEmpty())
                openLink(a.link);
        }
        // Must come after the link handling, since opening or closing a link's group decides which
        // formatting is in force.
        characterStyle(a);
        for (int i = run.start; i < run.end(); ++i)
            character(s[i].unicode());
    }
    closeLink();
    raw("}");
    return m_out;
}

}  // namespace

QByteArray writeRtf(const StyledText &text)
{
    Writer writer;
    return writer.write(text);
}

}  // namespace platform
