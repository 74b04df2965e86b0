#include "platform/text/CodePages.h"
#include "platform/text/Rtf.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

enum class Dest : quint8 { Text, Skip, FontTable, ColorTable, FieldInstruction };

enum class Word : quint8 {
    Unknown,
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCpg,
    Deff,
    Uc,
    Bin,
    U,
    // destinations
    FontTable,
    ColorTable,
    SkipDestination,
    Field,
    FieldInstruction,
    FieldResult,
    Attachment,
    // font and colour tables
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    // text
    Par,
    Line,
    Tab,
    Emdash,
    Endash,
    Bullet,
    LQuote,
    RQuote,
    LDblQuote,
    RDblQuote,
    EmSpace,
    EnSpace,
    QmSpace,
    Zwj,
    Zwnj,
    LtrMark,
    RtlMark,
    // character attributes
    Plain,
    Font,
    FontSize,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Foreground,
    Background,
    Super,
    Sub,
    NoSuperSub,
    // paragraph attributes
    Pard,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
};

const std::unordered_map<std::string_view, Word> &wordTable()
{
    static const auto *table = new std::unordered_map<std::string_view, Word>{
        {"ansi", Word::Ansi},
        {"mac", Word::Mac},
        {"pc", Word::Pc},
        {"pca", Word::Pca},
        {"ansicpg", Word::AnsiCpg},
        {"deff", Word::Deff},
        {"uc", Word::Uc},
        {"bin", Word::Bin},
        {"u", Word::U},

        {"fonttbl", Word::FontTable},
        {"colortbl", Word::ColorTable},
        {"field", Word::Field},
        {"fldinst", Word::FieldInstruction},
        {"fldrslt", Word::FieldResult},
        {"NeXTGraphic", Word::Attachment},
        // Destinations that hold no text of the document.
        {"stylesheet", Word::SkipDestination},
        {"info", Word::SkipDestination},
        {"pict", Word::SkipDestination},
        {"object", Word::SkipDestination},
        {"nonshppict", Word::SkipDestination},
        {"header", Word::SkipDestination},
        {"headerl", Word::SkipDestination},
        {"headerr", Word::SkipDestination},
        {"headerf", Word::SkipDestination},
        {"footer", Word::SkipDestination},
        {"footerl", Word::SkipDestination},
        {"footerr", Word::SkipDestination},
        {"footerf", Word::SkipDestination},
        {"footnote", Word::SkipDestination},
        {"annotation", Word::SkipDestination},
        {"xe", Word::SkipDestination},
        {"tc", Word::SkipDestination},
        {"txe", Word::SkipDestination},
        {"rxe", Word::SkipDestination},
        {"pn", Word::SkipDestination},
        {"pntxta", Word::SkipDestination},
        {"pntxtb", Word::SkipDestination},
        {"do", Word::SkipDestination},
        {"shprslt", Word::SkipDestination},
        {"ftnsep", Word::SkipDestination},
        {"ftnsepc", Word::SkipDestination},
        {"aftnsep", Word::SkipDestination},
        {"aftnsepc", Word::SkipDestination},
        {"ftncn", Word::SkipDestination},
        {"aftncn", Word::SkipDestination},
        {"private", Word::SkipDestination},
        {"template", Word::SkipDestination},
        {"filetbl", Word::SkipDestination},
        {"revtbl", Word::SkipDestination},
        {"listtable", Word::SkipDestination},
        {"listoverridetable", Word::SkipDestination},
        {"bkmkstart", Word::SkipDestination},
        {"bkmkend", Word::SkipDestination},
        {"author", Word::SkipDestination},
        {"operator", Word::SkipDestination},
        {"title", Word::SkipDestination},
        {"subject", Word::SkipDestination},
        {"keywords", Word::SkipDestination},
        {"doccomm", Word::SkipDestination},
        {"comment", Word::SkipDestination},
        {"company", Word::SkipDestination},
        {"creatim", Word::SkipDestination},
        {"revtim", Word::SkipDestination},
        {"printim", Word::SkipDestination},
        {"buptim", Word::SkipDestination},
        {"themedata", Word::SkipDestination},
        {"colorschememapping", Word::SkipDestination},
        {"latentstyles", Word::SkipDestination},
        {"datastore", Word::SkipDestination},
        {"xmlnstbl", Word::SkipDestination},
        {"rsidtbl", Word::SkipDestination},
        {"generator", Word::SkipDestination},

        {"fcharset", Word::FontCharset},
        {"cpg", Word::FontCodePage},
        {"red", Word::Red},
        {"green", Word::Green},
        {"blue", Word::Blue},

        {"par", Word::Par},
        {"sect", Word::Par},
        {"page", Word::Par},
        {"row", Word::Par},
        {"line", Word::Line},
        {"tab", Word::Tab},
        {"cell", Word::Tab},
        {"nestcell", Word::Tab},
        {"emdash", Word::Emdash},
        {"endash", Word::Endash},
        {"bullet", Word::Bullet},
        {"lquote", Word::LQuote},
        {"rquote", Word::RQuote},
        {"ldblquote", Word::LDblQuote},
        {"rdblquote", Word::RDblQuote},
        {"emspace", Word::EmSpace},
        {"enspace", Word::EnSpace},
        {"qmspace", Word::QmSpace},
        {"zwj", Word::Zwj},
        {"zwnj", Word::Zwnj},
        {"ltrmark", Word::LtrMark},
        {"rtlmark", Word::RtlMark},

        {"plain", Word::Plain},
        {"f", Word::Font},
        {"fs", Word::FontSize},
        {"b", Word::Bold},
        {"i", Word::Italic},
        {"ulnone", Word::UnderlineNone},
        {"strike", Word::Strike},
        {"striked", Word::Strike},
        {"cf", Word::Foreground},
        {"cb", Word::Background},
        {"highlight", Word::Background},
        {"chcbpat", Word::Background},
        {"super", Word::Super},
        {"sub", Word::Sub},
        {"nosupersub", Word::NoSuperSub},

        {"pard", Word::Pard},
        {"ql", Word::AlignLeft},
        {"qc", Word::AlignCenter},
        {"qr", Word::AlignRight},
        {"qj", Word::AlignJustify},
        {"qd", Word::AlignJustify},
        {"li", Word::LeftIndent},
        {"lin", Word::LeftIndent},
        {"ri", Word::RightIndent},
        {"rin", Word::RightIndent},
        {"fi", Word::FirstIndent},
        {"sb", Word::SpaceBefore},
        {"sa", Word::SpaceAfter},
    };
    return *table;
}

Word lookupWord(std::string_view word)
{
    const auto &table = wordTable();
    auto it = table.find(word);
    if (it != table.end())
        return it->second;
    // Every underline style (\uld, \uldb, \ulwave ...) is an underline; \ulc is its colour.
    if (word.size() >= 2 && word.substr(0, 2) == "ul" && word != "ulc")
        return Word::Underline;
    return Word::Unknown;
}

struct FontEntry {
    QString name;
    int codePage = 0;  // 0: the document's
};

struct FieldEntry {
    QString instruction;
    QString link;
    bool linkParsed = false;
};

struct GroupState {
    Dest dest = Dest::Text;
    TextAttributes attrs;
    int font = -1;
    int uc = 1;
    int field = -1;
    bool dropNextChar = false;  // the placeholder character that follows an attachment group
    bool isAttachment = false;
};

// The target of a HYPERLINK field instruction: HYPERLINK "url" with \l "anchor" and the switches
// that take an argument (\o tooltip, \t target frame).
QString hyperlinkTarget(const QString &instruction)
{
    QStringView s = QStringView(instruction).trimmed();
    if (!s.startsWith(u"HYPERLINK", Qt::CaseInsensitive))
        return QString();
    s = s.mid(9);
    QString url, anchor;
    bool nextIsAnchor = false, skipNext = false;
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        QString token;
        bool quoted = false;
        if (s[i] == u'"') {
            quoted = true;
            ++i;
            while (i < s.size() && s[i] != u'"') {
                if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"'))
                    ++i;
                token += s[i++];
            }
            ++i;
        } else {
            while (i < s.size() && !s[i].isSpace())
                token += s[i++];
        }
        if (!quoted && token.startsWith(u'\\')) {
            const QString name = token.mid(1).toLower();
            if (name == u"l")
                nextIsAnchor = true;
            else if (name == u"o" || name == u"t")
                skipNext = true;
            continue;
        }
        if (nextIsAnchor) {
            anchor = token;
            nextIsAnchor = false;
        } else if (skipNext) {
            skipNext = false;
        } else if (url.isEmpty()) {
            url = token;
        }
    }
    if (!anchor.isEmpty())
        url += u'#' + anchor;
    return url;
}

qreal twips(int value)
{
    return value / 20.0;
}

class Reader {
public:
    Reader(const QByteArray &input, const RtfLimits &limits)
        : m_p(input.constData()), m_end(input.constData() + input.size()), m_limits(limits)
    {
    }

    RtfReadResult run();

private:
    GroupState &top() { return m_stack.back(); }
    void fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
        m_stopped = true;
    }

    void openGroup();
    void closeGroup();
    void controlSequence();
    void handleWord(std::string_view word, bool hasParam, int param);
    void handleSymbol(char c);
    void textByte(char byte);
    void flush();
    void deliver(const QString &s);
    void appendText(const QString &s);
    void appendUnit(char16_t unit);
    void appendCodePoint(int codePoint);
    void endParagraph();
    void commitFont();
    void commitColor();
    void resolveDefaultFont();
    int currentCodePage() const;
    void skipBinary(int count);
    RtfReadResult result();

    const char *m_p;
    const char *m_end;
    RtfLimits m_limits;
    std::vector<GroupState> m_stack;
    QString m_error;
    bool m_stopped = false;
    bool m_finished = false;
    bool m_starPending = false;
    int m_skipCount = 0;

    int m_documentCodePage = 1252;
    int m_defaultFont = -1;
    QHash<int, FontEntry> m_fonts;
    int m_fontDefNumber = -1;
    int m_fontDefCodePage = 0;
    QString m_fontDefName;
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;
    std::vector<FieldEntry> m_fields;

    QByteArray m_pending;
    int m_pendingCodePage = 0;
    codepages::Decoder m_decoder;

    // The text, with character runs (start, character attributes) and paragraph spans (end,
    // paragraph style) that are merged at the end.
    QString m_text;
    std::vector<std::pair<int, TextAttributes>> m_charRuns;
    std::vector<std::pair<int, TextAttributes>> m_paragraphs;
    int m_paragraphStart = 0;
    int m_runCount = 0;
    char16_t m_pendingHigh = 0;
};

RtfReadResult Reader::run()
{
    if (m_end - m_p > m_limits.maxInputSize) {
        RtfReadResult r;
        r.error = QStringLiteral("The RTF data is too large.");
        return r;
    }
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
        ++m_p;
    if (m_end - m_p < 5 || std::string_view(m_p, 5) != "{\\rtf") {
        RtfReadResult r;
        r.error = QStringLiteral("The data is not RTF.");
        return r;
    }
    ++m_p;
    m_stack.reserve(64);
    m_stack.emplace_back();
    while (m_p < m_end && !m_stopped) {
        const char c = *m_p++;
        switch (c) {
        case '{':
            openGroup();
            break;
        case '}':
            closeGroup();
            break;
        case '\\':
            controlSequence();
            break;
        case '\r':
        case '\n':
            break;
        case '\t':
            flush();
            handleWord("tab", false, 0);
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20)
                textByte(c);
            break;
        }
    }
    if (!m_finished && !m_stopped)
        fail(QStringLiteral("The RTF data ends before its last group is closed."));
    return result();
}

void Reader::openGroup()
{
    flush();
    m_skipCount = 0;
    m_starPending = false;
    if (int(m_stack.size()) >= m_limits.maxDepth) {
        fail(QStringLiteral("The RTF groups are nested more than %1 deep.").arg(m_limits.maxDepth));
        return;
    }
    GroupState s = top();
    s.dropNextChar = false;
    s.isAttachment = false;
    m_stack.push_back(std::move(s));
}

void Reader::closeGroup()
{
    flush();
    m_skipCount = 0;
    m_starPending = false;
    if (m_stack.size() == 1) {
        endParagraph();
        m_finished = true;
        m_stopped = true;
        return;
    }
    const GroupState closed = std::move(m_stack.back());
    m_stack.pop_back();
    if (closed.dest == Dest::FontTable) {
        if (!m_fontDefName.trimmed().isEmpty())
            commitFont();
        if (top().dest != Dest::FontTable)
            resolveDefaultFont();
    }
    if (closed.dest == Dest::ColorTable && top().dest != Dest::ColorTable && m_colorSet)
        commitColor();
    if (closed.isAttachment)
        top().dropNextChar = true;
}

void Reader::controlSequence()
{
    if (m_p >= m_end) {
        fail(QStringLiteral("The RTF data ends inside a control word."));
        return;
    }
    const char c = *m_p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        flush();
        const char *start = m_p;
        while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')))
            ++m_p;
        std::string_view word(start, size_t(m_p - start));
        if (word.size() > 32)
            word = std::string_view();  // no such word: ignored below
        bool hasParam = false, negative = false;
        qint64 value = 0;
        if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && m_p[1] >= '0' && m_p[1] <= '9') {
            negative = true;
            ++m_p;
        }
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            hasParam = true;
            if (value < qint64(1) << 40)
                value = value * 10 + (*m_p - '0');
            ++m_p;
        }
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
        value = std::clamp<qint64>(negative ? -value : value, INT_MIN + 1, INT_MAX);
        handleWord(word, hasParam, int(value));
        return;
    }
    ++m_p;
    if (c == '\'') {
        int byte = 0, digits = 0;
        while (digits < 2 && m_p < m_end) {
            const char h = *m_p;
            int v;
            if (h >= '0' && h <= '9')
                v = h - '0';
            else if (h >= 'a' && h <= 'f')
                v = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                v = h - 'A' + 10;
            else
                break;
            byte = byte * 16 + v;
            ++digits;
            ++m_p;
        }
        if (digits > 0)
            textByte(char(byte));
        return;
    }
    flush();
    handleSymbol(c);
}

void Reader::handleSymbol(char c)
{
    if (c == '*') {
        m_starPending = true;
        return;
    }
    if (m_skipCount > 0) {
        --m_skipCount;
        return;
    }
    switch (c) {
    case '\\':
    case '{':
    case '}':
        textByte(c);
        break;
    case '\r':
    case '\n':
        handleWord("par", false, 0);
        break;
    case '~':
        deliver(QString(QChar(0x00A0)));
        break;
    case '-':
        deliver(QString(QChar(0x00AD)));
        break;
    case '_':
        deliver(QString(QChar(0x2011)));
        break;
    case ':':
        textByte(':');
        break;
    default:
        break;
    }
}

void Reader::handleWord(std::string_view word, bool hasParam, int param)
{
    const Word w = lookupWord(word);
    if (w == Word::Bin) {
        // The bytes are skipped wherever they are; a group that holds them is skipped anyway.
        if (m_skipCount > 0)
            --m_skipCount;
        skipBinary(hasParam ? param : 0);
        return;
    }
    GroupState &s = top();
    const bool star = m_starPending;
    m_starPending = false;
    if (s.dest == Dest::Skip)
        return;
    if (star && w != Word::FieldInstruction) {
        s.dest = Dest::Skip;
        return;
    }
    if (m_skipCount > 0) {
        --m_skipCount;
        return;
    }
    const bool on = !hasParam || param != 0;
    TextAttributes &a = s.attrs;

    if (s.dest == Dest::FontTable) {
        switch (w) {
        case Word::Font:
            if (!m_fontDefName.trimmed().isEmpty())
                commitFont();
            m_fontDefNumber = param;
            m_fontDefCodePage = 0;
            m_fontDefName.clear();
            break;
        case Word::FontCharset:
            m_fontDefCodePage = codepages::codePageForCharset(param);
            break;
        case Word::FontCodePage:
            m_fontDefCodePage = param;
            break;
        case Word::U:
            if (!hasParam)
                break;
            appendCodePoint(param < 0 ? param + 65536 : param);
            m_skipCount = s.uc;
            break;
        case Word::Uc:
            s.uc = qBound(0, param, 16);
            break;
        case Word::SkipDestination:
            s.dest = Dest::Skip;
            break;
        default:
            break;
        }
        return;
    }
    if (s.dest == Dest::ColorTable) {
        switch (w) {
        case Word::Red:
            m_red = qBound(0, param, 255);
            m_colorSet = true;
            break;
        case Word::Green:
            m_green = qBound(0, param, 255);
            m_colorSet = true;
            break;
        case Word::Blue:
            m_blue = qBound(0, param, 255);
            m_colorSet = true;
            break;
        default:
            break;
        }
        return;
    }

    switch (w) {
    case Word::Unknown:
    case Word::Bin:
    case Word::FontCharset:
    case Word::FontCodePage:
    case Word::Red:
    case Word::Green:
    case Word::Blue:
        break;
    case Word::Ansi:
        m_documentCodePage = 1252;
        break;
    case Word::Mac:
        m_documentCodePage = 10000;
        break;
    case Word::Pc:
        m_documentCodePage = 437;
        break;
    case Word::Pca:
        m_documentCodePage = 850;
        break;
    case Word::AnsiCpg:
        if (param > 0)
            m_documentCodePage = param;
        break;
    case Word::Deff:
        m_defaultFont = param;
        break;
    case Word::Uc:
        s.uc = qBound(0, param, 16);
        break;
    case Word::U: {
        if (!hasParam)
            break;
        int code = param;
        if (code < 0)
            code += 65536;
        appendCodePoint(code);
        m_skipCount = s.uc;
        break;
    }
    case Word::FontTable:
        s.dest = Dest::FontTable;
        m_fontDefNumber = -1;
        m_fontDefName.clear();
        break;
    case Word::ColorTable:
        s.dest = Dest::ColorTable;
        m_colors.clear();
        m_colorSet = false;
        m_red = m_green = m_blue = 0;
        break;
    case Word::SkipDestination:
        s.dest = Dest::Skip;
        break;
    case Word::Attachment:
        s.dest = Dest::Skip;
        s.isAttachment = true;
        break;
    case Word::Field:
        if (m_fields.size() < 100000) {
            m_fields.emplace_back();
            s.field = int(m_fields.size()) - 1;
        }
        break;
    case Word::FieldInstruction:
        s.dest = s.field >= 0 ? Dest::FieldInstruction : Dest::Skip;
        break;
    case Word::FieldResult:
        s.dest = Dest::Text;
        if (s.field >= 0) {
            FieldEntry &f = m_fields[size_t(s.field)];
            if (!f.linkParsed) {
                f.link = hyperlinkTarget(f.instruction);
                f.linkParsed = true;
            }
            if (!f.link.isEmpty())
                a.link = f.link;
        }
        break;
    case Word::Par:
        if (s.dest == Dest::Text) {
            appendText(QStringLiteral("\n"));
            endParagraph();
        }
        break;
    case Word::Line:
        deliver(QString(QChar(0x2028)));
        break;
    case Word::Tab:
        deliver(QStringLiteral("\t"));
        break;
    case Word::Emdash:
        deliver(QString(QChar(0x2014)));
        break;
    case Word::Endash:
        deliver(QString(QChar(0x2013)));
        break;
    case Word::Bullet:
        deliver(QString(QChar(0x2022)));
        break;
    case Word::LQuote:
        deliver(QString(QChar(0x2018)));
        break;
    case Word::RQuote:
        deliver(QString(QChar(0x2019)));
        break;
    case Word::LDblQuote:
        deliver(QString(QChar(0x201C)));
        break;
    case Word::RDblQuote:
        deliver(QString(QChar(0x201D)));
        break;
    case Word::EmSpace:
        deliver(QString(QChar(0x2003)));
        break;
    case Word::EnSpace:
        deliver(QString(QChar(0x2002)));
        break;
    case Word::QmSpace:
        deliver(QString(QChar(0x2005)));
        break;
    case Word::Zwj:
        deliver(QString(QChar(0x200D)));
        break;
    case Word::Zwnj:
        deliver(QString(QChar(0x200C)));
        break;
    case Word::LtrMark:
        deliver(QString(QChar(0x200E)));
        break;
    case Word::RtlMark:
        deliver(QString(QChar(0x200F)));
        break;
    case Word::Plain: {
        const TextAttributes paragraph = a.paragraphStyleOnly();
        const QString link = a.link;
        a = paragraph;
        a.link = link;  // the field result's link is not a character format
        s.font = -1;
        if (m_defaultFont >= 0 && m_fonts.contains(m_defaultFont)) {
            s.font = m_defaultFont;
            a.fontFamily = m_fonts.value(m_defaultFont).name;
        }
        break;
    }
    case Word::Font:
        s.font = param;
        a.fontFamily = m_fonts.value(param).name;
        break;
    case Word::FontSize:
        a.pixelSize = hasParam && param > 0 ? qMin(param, 4000) / 2.0 : 0;
        break;
    case Word::Bold:
        a.bold = on;
        break;
    case Word::Italic:
        a.italic = on;
        break;
    case Word::Underline:
        a.underline = on;
        break;
    case Word::UnderlineNone:
        a.underline = false;
        break;
    case Word::Strike:
        a.strikethrough = on;
        break;
    case Word::Foreground:
        a.foreground = param >= 0 && size_t(param) < m_colors.size() ? m_colors[size_t(param)] : QColor();
        break;
    case Word::Background:
        a.background = param >= 0 && size_t(param) < m_colors.size() ? m_colors[size_t(param)] : QColor();
        break;
    case Word::Super:
        a.script = on ? TextScript::Superscript : TextScript::Normal;
        break;
    case Word::Sub:
        a.script = on ? TextScript::Subscript : TextScript::Normal;
        break;
    case Word::NoSuperSub:
        a.script = TextScript::Normal;
        break;
    case Word::Pard:
        a.setParagraphStyle(TextAttributes());
        break;
    case Word::AlignLeft:
        a.alignment = TextAlignment::Left;
        break;
    case Word::AlignCenter:
        a.alignment = TextAlignment::Center;
        break;
    case Word::AlignRight:
        a.alignment = TextAlignment::Right;
        break;
    case Word::AlignJustify:
        a.alignment = TextAlignment::Justified;
        break;
    case Word::LeftIndent:
        a.leftIndent = twips(qBound(-1000000, param, 1000000));
        break;
    case Word::RightIndent:
        a.rightIndent = twips(qBound(-1000000, param, 1000000));
        break;
    case Word::FirstIndent:
        a.firstLineIndent = twips(qBound(-1000000, param, 1000000));
        break;
    case Word::SpaceBefore:
        a.spaceBefore = twips(qBound(0, param, 1000000));
        break;
    case Word::SpaceAfter:
        a.spaceAfter = twips(qBound(0, param, 1000000));
        break;
    }
}

void Reader::skipBinary(int count)
{
    if (count <= 0)
        return;
    if (count > m_end - m_p) {
        m_p = m_end;
        fail(QStringLiteral("The RTF data ends inside binary data."));
        return;
    }
    m_p += count;
}

int Reader::currentCodePage() const
{
    const GroupState &s = m_stack.back();
    if (s.dest == Dest::FontTable)
        return m_fontDefCodePage ? m_fontDefCodePage : m_documentCodePage;
    if (s.font >= 0) {
        auto it = m_fonts.constFind(s.font);
        if (it != m_fonts.constEnd() && it->codePage)
            return it->codePage;
    }
    return m_documentCodePage;
}

void Reader::textByte(char byte)
{
    if (m_skipCount > 0) {
        --m_skipCount;
        return;
    }
    const GroupState &s = top();
    if (s.dest == Dest::Skip)
        return;
    if (s.dest == Dest::ColorTable) {
        if (byte == ';')
            commitColor();
        return;
    }
    const int codePage = currentCodePage();
    if (!m_pending.isEmpty() && codePage != m_pendingCodePage)
        flush();
    m_pendingCodePage = codePage;
    m_pending.append(byte);
}

void Reader::flush()
{
    if (m_pending.isEmpty())
        return;
    const QString s = m_decoder.decode(m_pendingCodePage, m_pending);
    m_pending.clear();
    deliver(s);
}

void Reader::deliver(const QString &s)
{
    GroupState &g = top();
    switch (g.dest) {
    case Dest::Text:
        appendText(s);
        break;
    case Dest::FieldInstruction:
        if (g.field >= 0) {
            QString &instruction = m_fields[size_t(g.field)].instruction;
            if (instruction.size() < 65536)
                instruction += s;
        }
        break;
    case Dest::FontTable:
        for (QChar c : s) {
            if (c == u';')
                commitFont();
            else if (c.unicode() >= 0x20 && c != QChar::LineSeparator && m_fontDefName.size() < 1024)
                m_fontDefName += c;
        }
        break;
    case Dest::ColorTable:
    case Dest::Skip:
        break;
    }
}

void Reader::appendCodePoint(int code)
{
    if (top().dest == Dest::Text) {
        if (code > 0xFFFF && code <= 0x10FFFF) {
            const char32_t c = char32_t(code);
            const QString pair = QString::fromUcs4(&c, 1);
            appendText(pair);
        } else {
            appendText(QString(QChar(char16_t(code > 0xFFFF ? 0xFFFD : code))));
        }
        return;
    }
    if (code > 0xFFFF)
        code = 0xFFFD;
    deliver(QString(QChar(char16_t(code))));
}

void Reader::appendText(const QString &s)
{
    GroupState &g = top();
    if (g.dest != Dest::Text || s.isEmpty())
        return;
    qsizetype from = 0;
    if (g.dropNextChar) {
        g.dropNextChar = false;
        from = 1;
    }
    if (from >= s.size())
        return;
    TextAttributes charAttributes = g.attrs;
    charAttributes.setParagraphStyle(TextAttributes());
    if (m_charRuns.empty() || !(m_charRuns.back().second == charAttributes)) {
        if (!m_charRuns.empty() && m_charRuns.back().first == int(m_text.size())) {
            m_charRuns.back().second = std::move(charAttributes);
        } else {
            if (++m_runCount > m_limits.maxRuns) {
                fail(QStringLiteral("The RTF data changes its styles too often."));
                return;
            }
            m_charRuns.emplace_back(int(m_text.size()), std::move(charAttributes));
        }
    }
    for (qsizetype i = from; i < s.size(); ++i)
        appendUnit(s[i].unicode());
}

void Reader::appendUnit(char16_t u)
{
    if (QChar::isHighSurrogate(u)) {
        if (m_pendingHigh)
            m_text += QChar(0xFFFD);
        m_pendingHigh = u;
        return;
    }
    if (QChar::isLowSurrogate(u)) {
        if (m_pendingHigh) {
            m_text += QChar(m_pendingHigh);
            m_text += QChar(u);
            m_pendingHigh = 0;
        } else {
            m_text += QChar(0xFFFD);
        }
        return;
    }
    if (m_pendingHigh) {
        m_text += QChar(0xFFFD);
        m_pendingHigh = 0;
    }
    m_text += QChar(u);
}

void Reader::endParagraph()
{
    if (m_pendingHigh) {
        m_text += QChar(0xFFFD);
        m_pendingHigh = 0;
    }
    const int end = int(m_text.size());
    if (end == m_paragraphStart)
        return;
    const TextAttributes &a = top().attrs;
    if (!m_paragraphs.empty() && m_paragraphs.back().second.hasSameParagraphStyle(a)) {
        m_paragraphs.back().first = end;
    } else {
        if (++m_runCount > m_limits.maxRuns) {
            fail(QStringLiteral("The RTF data changes its styles too often."));
            return;
        }
        m_paragraphs.emplace_back(end, a.paragraphStyleOnly());
    }
    m_paragraphStart = end;
}

void Reader::commitFont()
{
    if (m_fontDefNumber >= 0 && m_fonts.size() < 65536)
        m_fonts.insert(m_fontDefNumber, FontEntry{m_fontDefName.trimmed(), m_fontDefCodePage});
    m_fontDefName.clear();
}

void Reader::commitColor()
{
    if (m_colors.size() < 65536)
        m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
    m_red = m_green = m_blue = 0;
    m_colorSet = false;
}

void Reader::resolveDefaultFont()
{
    GroupState &s = top();
    if (s.font < 0 && m_defaultFont >= 0 && m_fonts.contains(m_defaultFont)) {
        s.font = m_defaultFont;
        s.attrs.fontFamily = m_fonts.value(m_defaultFont).name;
    }
}

RtfReadResult Reader::result()
{
    flush();
    if (m_pendingHigh) {
        m_text += QChar(0xFFFD);
        m_pendingHigh = 0;
    }
    if (!m_finished && !m_stack.empty() && int(m_text.size()) > m_paragraphStart) {
        // Damaged input: the last paragraph takes the style in force where reading stopped.
        const TextAttributes a = top().attrs;
        if (m_paragraphs.empty() || !m_paragraphs.back().second.hasSameParagraphStyle(a))
            m_paragraphs.emplace_back(int(m_text.size()), a.paragraphStyleOnly());
        else
            m_paragraphs.back().first = int(m_text.size());
    }
    // Character runs and paragraph spans, merged into runs.
    QList<TextRun> runs;
    const int length = int(m_text.size());
    size_t ci = 0, pi = 0;
    int position = 0;
    while (position < length && ci < m_charRuns.size()) {
        while (pi < m_paragraphs.size() && m_paragraphs[pi].first <= position)
            ++pi;
        const int charEnd = ci + 1 < m_charRuns.size() ? m_charRuns[ci + 1].first : length;
        const int paragraphEnd = pi < m_paragraphs.size() ? m_paragraphs[pi].first : length;
        const int end = qMin(charEnd, paragraphEnd);
        if (end > position) {
            TextAttributes a = m_charRuns[ci].second;
            if (pi < m_paragraphs.size())
                a.setParagraphStyle(m_paragraphs[pi].second);
            runs.append(TextRun{position, end - position, std::move(a)});
            position = end;
        }
        if (position >= charEnd)
            ++ci;
    }
    RtfReadResult r;
    r.text = StyledText::fromRuns(m_text, std::move(runs));
    r.error = m_error;
    return r;
}

}  // namespace

RtfReadResult readRtf(const QByteArray &rtf, const RtfLimits &limits)
{
    Reader reader(rtf, limits);
    return reader.run();
}

bool looksLikeRtf(const QByteArray &data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return data.size() - i >= 5 && std::string_view(data.constData() + i, 5) == "{\\rtf";
}

}  // namespace platform
