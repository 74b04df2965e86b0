#include "platform/text/StyledText.h"

#include "platform/foundation/Value.h"

#include "platform/text/HtmlImport.h"
#include "platform/text/PlainText.h"
#include "platform/text/Rtf.h"
#include "platform/text/Rtfd.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform {

namespace {
const detail::StyledTextOps kStyledTextOps{
    [](const StyledText &a, const StyledText &b) { return a.isEqual(b); },
    [](const StyledText &t) { return t.plainText(); },
};
}  // namespace

// A member of Value, defined here so that the foundation needs nothing of this library: every styled
// value is made through it, so the operations are set before any is compared or printed.
Value::Value(std::shared_ptr<const StyledText> text)
{
    if (text) {
        detail::styledTextOps.store(&kStyledTextOps, std::memory_order_release);
        m_type = Type::StyledText;
        m_storage = std::shared_ptr<const void>(std::move(text));
    }
}

namespace {

// The exact size, beside Qt's integral pixel size, so that half sizes survive an edit.
constexpr int kExactPixelSizeProperty = QTextFormat::UserProperty + 0x5654;

bool wellFormed(const QString &text, const QList<TextRun> &runs)
{
    int position = 0;
    for (const TextRun &r : runs) {
        if (r.start != position || r.length <= 0)
            return false;
        position += r.length;
    }
    return position == int(text.size());
}

QTextCharFormat charFormat(const TextAttributes &a)
{
    QTextCharFormat f;
    if (!a.fontFamily.isEmpty())
        f.setFontFamilies(QStringList{a.fontFamily});
    if (a.pixelSize > 0) {
        f.setProperty(QTextFormat::FontPixelSize, qMax(1, qRound(a.pixelSize)));
        f.setProperty(kExactPixelSizeProperty, a.pixelSize);
    }
    if (a.bold)
        f.setFontWeight(QFont::Bold);
    if (a.italic)
        f.setFontItalic(true);
    if (a.underline)
        f.setFontUnderline(true);
    if (a.strikethrough)
        f.setFontStrikeOut(true);
    if (a.script == TextScript::Superscript)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (a.script == TextScript::Subscript)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (a.foreground.isValid())
        f.setForeground(a.foreground);
    if (a.background.isValid())
        f.setBackground(a.background);
    if (!a.link.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(a.link);
    }
    return f;
}

QTextBlockFormat blockFormat(const TextAttributes &a)
{
    QTextBlockFormat f;
    switch (a.alignment) {
    case TextAlignment::Natural:
        break;
    case TextAlignment::Left:
        f.setAlignment(Qt::AlignLeft);
        break;
    case TextAlignment::Center:
        f.setAlignment(Qt::AlignHCenter);
        break;
    case TextAlignment::Right:
        f.setAlignment(Qt::AlignRight);
        break;
    case TextAlignment::Justified:
        f.setAlignment(Qt::AlignJustify);
        break;
    }
    if (a.leftIndent != 0)
        f.setLeftMargin(a.leftIndent);
    if (a.rightIndent != 0)
        f.setRightMargin(a.rightIndent);
    if (a.firstLineIndent != 0)
        f.setTextIndent(a.firstLineIndent);
    if (a.spaceBefore != 0)
        f.setTopMargin(a.spaceBefore);
    if (a.spaceAfter != 0)
        f.setBottomMargin(a.spaceAfter);
    return f;
}

TextAttributes characterAttributes(const QTextCharFormat &f)
{
    TextAttributes a;
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty())
        a.fontFamily = families.first();
    else if (f.hasProperty(QTextFormat::FontFamily))
        a.fontFamily = f.stringProperty(QTextFormat::FontFamily);
    if (f.hasProperty(QTextFormat::FontPixelSize)) {
        const int pixels = f.intProperty(QTextFormat::FontPixelSize);
        const qreal exact = f.doubleProperty(kExactPixelSizeProperty);
        a.pixelSize = exact > 0 && qMax(1, qRound(exact)) == pixels ? exact : qreal(qMax(0, pixels));
    } else if (f.hasProperty(QTextFormat::FontPointSize)) {
        // A size in points, from HTML or a font panel; Mac text measures points as pixels.
        a.pixelSize = qMax<qreal>(0, f.doubleProperty(QTextFormat::FontPointSize));
    }
    if (f.hasProperty(QTextFormat::FontWeight))
        a.bold = f.fontWeight() >= QFont::DemiBold;
    a.italic = f.fontItalic();
    a.underline = f.hasProperty(QTextFormat::TextUnderlineStyle) ? f.underlineStyle() != QTextCharFormat::NoUnderline
                                                                 : f.fontUnderline();
    a.strikethrough = f.fontStrikeOut();
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        a.script = TextScript::Superscript;
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        a.script = TextScript::Subscript;
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        a.foreground = QColor::fromRgba(f.foreground().color().rgba());
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        a.background = QColor::fromRgba(f.background().color().rgba());
    if (f.isAnchor())
        a.link = f.anchorHref();
    return a;
}

TextAttributes paragraphAttributes(const QTextBlockFormat &f)
{
    TextAttributes a;
    if (f.hasProperty(QTextFormat::BlockAlignment)) {
        const Qt::Alignment h = f.alignment() & Qt::AlignHorizontal_Mask;
        if (h & Qt::AlignHCenter)
            a.alignment = TextAlignment::Center;
        else if ((h & Qt::AlignJustify) == Qt::AlignJustify)
            a.alignment = TextAlignment::Justified;
        else if (h & Qt::AlignRight)
            a.alignment = TextAlignment::Right;
        else
            a.alignment = TextAlignment::Left;
    }
    a.leftIndent = f.leftMargin();
    a.rightIndent = f.rightMargin();
    a.firstLineIndent = f.textIndent();
    a.spaceBefore = f.topMargin();
    a.spaceAfter = f.bottomMargin();
    return a;
}

}  // namespace

// ---- the value

StyledText StyledText::fromContent(Content content)
{
    StyledText t;
    if (content.text.isEmpty())
        return t;
    t.m_d = std::make_shared<Impl>();
    t.m_d->content = std::move(content);
    return t;
}

void StyledText::normalizeInPlace(Content &c)
{
    const int length = int(c.text.size());
    if (length == 0) {
        c.runs.clear();
        return;
    }
    if (!wellFormed(c.text, c.runs)) {
        // Paint the runs over the text in order, later ones over earlier ones; gaps keep defaults.
        std::vector<int> owner(size_t(length), -1);
        for (qsizetype i = 0; i < c.runs.size(); ++i) {
            const TextRun &r = c.runs[i];
            const int from = qBound(0, r.start, length);
            const int to = int(std::clamp<qint64>(qint64(r.start) + qMax(0, r.length), from, length));
            std::fill(owner.begin() + from, owner.begin() + to, int(i));
        }
        QList<TextRun> painted;
        int start = 0;
        for (int i = 1; i <= length; ++i) {
            if (i == length || owner[size_t(i)] != owner[size_t(start)]) {
                const int o = owner[size_t(start)];
                painted.append(TextRun{start, i - start, o >= 0 ? c.runs[o].attributes : TextAttributes()});
                start = i;
            }
        }
        c.runs = std::move(painted);
    }
    for (TextRun &r : c.runs)
        r.attributes = canonical(std::move(r.attributes));

    // One paragraph style per paragraph, taken from its first character.
    bool uniform = true;
    for (const TextRun &r : c.runs) {
        if (!r.attributes.hasSameParagraphStyle(c.runs.first().attributes)) {
            uniform = false;
            break;
        }
    }
    if (!uniform) {
        QList<TextRun> split;
        for (const TextRun &r : c.runs) {
            int start = r.start;
            for (int i = r.start + 1; i < r.end(); ++i) {
                if (c.text[i - 1] == u'\n') {
                    split.append(TextRun{start, i - start, r.attributes});
                    start = i;
                }
            }
            split.append(TextRun{start, r.end() - start, r.attributes});
        }
        TextAttributes paragraph;
        for (TextRun &r : split) {
            if (r.start == 0 || c.text[r.start - 1] == u'\n')
                paragraph = r.attributes.paragraphStyleOnly();
            else
                r.attributes.setParagraphStyle(paragraph);
        }
        c.runs = std::move(split);
    }

    // Equal neighbours merged.
    QList<TextRun> merged;
    merged.reserve(c.runs.size());
    for (TextRun &r : c.runs) {
        if (!merged.isEmpty() && merged.last().attributes == r.attributes)
            merged.last().length += r.length;
        else
            merged.append(std::move(r));
    }
    c.runs = std::move(merged);
}

StyledText StyledText::fromRuns(QString text, QList<TextRun> runs)
{
    Content c{std::move(text), std::move(runs)};
    normalizeInPlace(c);
    return fromContent(std::move(c));
}

StyledText StyledText::lazy(const QByteArray &source, ParseFunction parse)
{
    StyledText t;
    if (source.isEmpty())
        return t;
    t.m_d = std::make_shared<Impl>();
    t.m_d->source = source;
    t.m_d->parse = parse;
    return t;
}

void StyledText::parseRtfContent(const QByteArray &source, Content &content)
{
    content = readRtf(source).text.content();
}

void StyledText::parseRtfdContent(const QByteArray &source, Content &content)
{
    const auto rtf = rtfFromFlatRtfd(source);
    if (rtf)
        content = readRtf(*rtf).text.content();
}

StyledText StyledText::fromRtf(const QByteArray &rtf)
{
    return lazy(rtf, &StyledText::parseRtfContent);
}

StyledText StyledText::fromRtfd(const QByteArray &flatRtfd)
{
    return lazy(flatRtfd, &StyledText::parseRtfdContent);
}

StyledText StyledText::fromRtfdPath(const QString &path)
{
    const auto rtf = rtfFromRtfdPath(path);
    return rtf ? readRtf(*rtf).text : StyledText();
}

StyledText StyledText::fromHtml(const QByteArray &utf8Html)
{
    return fromHtml(QString::fromUtf8(utf8Html));
}

namespace {

// Qt's importer takes time quadratic in the items of a list and in the depth of nesting (40,000
// list items hold it for minutes), and fills every row of a table up to its widest (a few
// kilobytes can ask for a million cells). Past these bounds, far beyond any description, the text
// is taken without its markup.
constexpr int kMostHtmlTags = 2000;
constexpr qint64 kMostTableCells = 20000;

bool isCostlyHtml(const QString &html)
{
    int tags = 0;
    qint64 rows = 0, cellsInRow = 0, widestRow = 0;
    for (qsizetype i = 0; i + 1 < html.size(); ++i) {
        if (html[i] != u'<')
            continue;
        const QChar next = html[i + 1];
        if (!(next.isLetter() || next == u'/' || next == u'!'))
            continue;
        if (++tags > kMostHtmlTags)
            return true;
        const QStringView name = QStringView(html).mid(i + 1, 2);
        if (name.compare(QLatin1String("tr"), Qt::CaseInsensitive) == 0) {
            ++rows;
            cellsInRow = 0;
        } else if (name.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0 ||
                   name.compare(QLatin1String("th"), Qt::CaseInsensitive) == 0) {
            widestRow = std::max(widestRow, ++cellsInRow);
        }
        if (std::max<qint64>(rows, 1) * widestRow > kMostTableCells)
            return true;
    }
    return false;
}

// The characters of an entity at text[at] ("&...;"), or nullopt for none; *end is past its ';'.
std::optional<QString> decodedEntity(const QString &text, qsizetype at, qsizetype *end)
{
    const qsizetype semicolon = text.indexOf(u';', at + 1);
    if (semicolon < 0 || semicolon - at > 10)
        return std::nullopt;
    const QString name = text.mid(at + 1, semicolon - at - 1);
    *end = semicolon + 1;
    static const std::pair<const char *, char16_t> named[] = {{"amp", u'&'},  {"lt", u'<'},    {"gt", u'>'},
                                                              {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00a0'}};
    for (const auto &[n, c] : named)
        if (name == QLatin1String(n))
            return QString(QChar(c));
    if (name.startsWith(u'#')) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
    }
    return std::nullopt;
}

// The text of HTML without its markup: white space collapsed, a line break for each break,
// paragraph, division, list item, table row and cell, and heading, entities decoded, scripts and styles left
// out.
QString textWithoutMarkup(const QString &html)
{
    QString out;
    out.reserve(html.size());
    auto breakLine = [&out] {
        while (out.endsWith(u' '))
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(u'\n'))
            out += u'\n';
    };
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html[i];
        const QChar next = i + 1 < html.size() ? html[i + 1] : QChar();
        if (c == u'<' && (next.isLetter() || next == u'/' || next == u'!' || next == u'?')) {
            const qsizetype close = html.indexOf(u'>', i + 1);
            if (close < 0)
                break;
            qsizetype n = i + 1;
            if (n < close && html[n] == u'/')
                ++n;
            qsizetype nameEnd = n;
            while (nameEnd < close && html[nameEnd].isLetterOrNumber())
                ++nameEnd;
            const QString name = html.mid(n, nameEnd - n).toLower();
            i = close + 1;
            if ((name == QLatin1String("script") || name == QLatin1String("style")) && html[i - 2] != u'/' &&
                html[n - 1] != u'/') {
                const qsizetype end = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
                i = end < 0 ? html.size() : end;
                continue;
            }
            static const char *const breaking[] = {"br", "p",  "div", "li", "tr", "td", "th",
                                                   "h1", "h2", "h3",  "h4", "h5", "h6"};
            for (const char *b : breaking)
                if (name == QLatin1String(b)) {
                    breakLine();
                    break;
                }
            continue;
        }
        if (c.isSpace()) {
            if (!out.isEmpty() && !out.endsWith(u' ') && !out.endsWith(u'\n'))
                out += u' ';
            ++i;
            continue;
        }
        if (c == u'&') {
            qsizetype end = 0;
            if (const std::optional<QString> decoded = decodedEntity(html, i, &end)) {
                out += *decoded;
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    while (out.endsWith(u' ') || out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

}  // namespace

StyledText StyledText::fromHtml(const QString &html)
{
    ResourcelessTextDocument document;
    if (isCostlyHtml(html))
        document.setPlainText(textWithoutMarkup(html));
    else
        document.setHtml(html);
    // Read straight from the fragments: nothing lays the document out, so no picture is loaded.
    return fromDocument(document);
}

StyledText StyledText::fromDocument(const QTextDocument &document)
{
    StyledTextBuilder builder;
    TextAttributes previousParagraph;
    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const TextAttributes paragraph = paragraphAttributes(block.blockFormat());
        if (!first) {
            // The separator before a block carries the block's character format.
            TextAttributes separator = characterAttributes(block.charFormat());
            separator.setParagraphStyle(previousParagraph);
            builder.append(QChar(u'\n'), separator);
        }
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat())
                continue;
            QString text = fragment.text();
            text.removeIf([](QChar c) {
                return c == QChar::ObjectReplacementCharacter || c == QChar(0xFDD0) || c == QChar(0xFDD1) ||
                    c == QChar::ParagraphSeparator;
            });
            TextAttributes a = characterAttributes(format);
            a.setParagraphStyle(paragraph);
            builder.append(text, a);
        }
        previousParagraph = paragraph;
    }
    return builder.build();
}

TextAttributes StyledText::attributesAt(int index) const
{
    const QList<TextRun> &r = runs();
    auto it = std::upper_bound(r.begin(), r.end(), index, [](int i, const TextRun &run) { return i < run.start; });
    if (it == r.begin())
        return TextAttributes();
    --it;
    return index < it->end() ? it->attributes : TextAttributes();
}

QByteArray StyledText::toRtf() const
{
    if (m_d && m_d->parse == &StyledText::parseRtfContent)
        return m_d->source;
    return writeRtf(*this);
}

void StyledText::writeToDocument(QTextDocument &document) const
{
    document.clear();
    const QString &s = content().text;
    const QList<TextRun> &r = content().runs;
    const int length = int(s.size());
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    if (length > 0)
        cursor.setBlockFormat(blockFormat(r.first().attributes));
    qsizetype ri = 0;
    auto insertRange = [&](int from, int to) {
        while (from < to) {
            while (ri < r.size() && r[ri].end() <= from)
                ++ri;
            if (ri >= r.size())
                break;
            const int end = qMin(to, r[ri].end());
            cursor.insertText(s.mid(from, end - from), charFormat(r[ri].attributes));
            from = end;
        }
    };
    int position = 0;
    while (position < length) {
        int newline = int(s.indexOf(u'\n', position));
        if (newline < 0)
            newline = length;
        insertRange(position, newline);
        if (newline < length) {
            const TextAttributes separator = attributesAt(newline);
            const TextAttributes next = newline + 1 < length ? attributesAt(newline + 1) : separator;
            cursor.insertBlock(blockFormat(next), charFormat(separator));
        }
        position = newline + 1;
    }
    cursor.endEditBlock();
}

std::unique_ptr<QTextDocument> StyledText::toDocument() const
{
    auto document = std::make_unique<ResourcelessTextDocument>();
    writeToDocument(*document);
    return document;
}

StyledText StyledText::withFont(const QString &family, qreal pixelSize) const
{
    QList<TextRun> r = runs();
    for (TextRun &run : r) {
        run.attributes.fontFamily = family;
        if (pixelSize > 0)
            run.attributes.pixelSize = pixelSize;
    }
    return fromRuns(plainText(), std::move(r));
}

StyledText StyledText::mid(int position, int length) const
{
    const int total = this->length();
    const int from = qBound(0, position, total);
    const int to = length < 0 ? total : int(std::clamp<qint64>(qint64(from) + length, from, total));
    QList<TextRun> r;
    for (const TextRun &run : runs()) {
        const int a = qMax(from, run.start), b = qMin(to, run.end());
        if (a < b)
            r.append(TextRun{a - from, b - a, run.attributes});
    }
    return fromRuns(plainText().mid(from, to - from), std::move(r));
}

// ---- the builder

void StyledTextBuilder::append(const QString &text, const TextAttributes &attributes)
{
    if (text.isEmpty())
        return;
    TextAttributes a = StyledText::canonical(attributes);
    if (!m_runs.isEmpty() && m_runs.last().attributes == a)
        m_runs.last().length += int(text.size());
    else
        m_runs.append(TextRun{int(m_text.size()), int(text.size()), std::move(a)});
    m_text += text;
}

void StyledTextBuilder::append(QChar c, const TextAttributes &attributes)
{
    append(QString(c), attributes);
}

void StyledTextBuilder::append(const StyledText &text)
{
    const QString s = text.plainText();
    for (const TextRun &run : text.runs())
        append(s.mid(run.start, run.length), run.attributes);
}

StyledText StyledTextBuilder::build() const
{
    StyledText::Content c{m_text, m_runs};
    StyledText::normalizeInPlace(c);
    return StyledText::fromContent(std::move(c));
}

// ---- HTML

ResourcelessTextDocument::ResourcelessTextDocument(QObject *parent) : QTextDocument(parent)
{
    // Asked when loadResource answers nothing: answer nothing again, whatever the process set.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

QVariant ResourcelessTextDocument::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    ++m_requests;
    return QVariant();
}

// ---- plain text

QString plainTextFromRtf(const QByteArray &rtf)
{
    return readRtf(rtf).text.plainText();
}

QString plainTextFromRtfd(const QByteArray &flatRtfd)
{
    const auto rtf = rtfFromFlatRtfd(flatRtfd);
    return rtf ? plainTextFromRtf(*rtf) : QString();
}

QString plainTextFromRtfdPath(const QString &path)
{
    const auto rtf = rtfFromRtfdPath(path);
    return rtf ? plainTextFromRtf(*rtf) : QString();
}

QString plainTextFromHtml(const QByteArray &utf8Html)
{
    return StyledText::fromHtml(utf8Html).plainText();
}

}  // namespace platform
