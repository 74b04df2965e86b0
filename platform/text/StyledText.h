#pragma once

// Immutable styled text (an attributed string): a string with runs of attributes.
//
// Runs always cover the whole text, are never empty, and neighbours always differ, so two values
// compare equal exactly when text and attributes are equal. Paragraph attributes are uniform over
// a paragraph (up to and including its '\n'): the first character decides.
//
// A value made from RTF keeps the bytes and parses them on first use (thread-safe), so loading a
// library parses no description; writing such a value back gives the same bytes.
//
// platform/foundation compares and prints styled values through operations this library hands it
// (see Value.h), so the foundation builds and links without QtGui.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class QTextDocument;

namespace platform {

enum class TextAlignment : quint8 { Natural, Left, Center, Right, Justified };
enum class TextScript : quint8 { Normal, Superscript, Subscript };

struct TextAttributes {
    // Character attributes. Empty family and zero size mean the default font.
    QString fontFamily;
    qreal pixelSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    TextScript script = TextScript::Normal;
    QColor foreground;  // invalid: the default colour
    QColor background;  // invalid: none
    QString link;       // empty: none

    // Paragraph attributes, in pixels.
    TextAlignment alignment = TextAlignment::Natural;
    qreal leftIndent = 0;
    qreal rightIndent = 0;
    qreal firstLineIndent = 0;  // relative to leftIndent
    qreal spaceBefore = 0;
    qreal spaceAfter = 0;

    bool operator==(const TextAttributes &) const = default;

    bool hasSameParagraphStyle(const TextAttributes &other) const
    {
        return alignment == other.alignment && leftIndent == other.leftIndent && rightIndent == other.rightIndent &&
            firstLineIndent == other.firstLineIndent && spaceBefore == other.spaceBefore &&
            spaceAfter == other.spaceAfter;
    }
    void setParagraphStyle(const TextAttributes &other)
    {
        alignment = other.alignment;
        leftIndent = other.leftIndent;
        rightIndent = other.rightIndent;
        firstLineIndent = other.firstLineIndent;
        spaceBefore = other.spaceBefore;
        spaceAfter = other.spaceAfter;
    }
    // These attributes with the character part reset to the defaults.
    TextAttributes paragraphStyleOnly() const
    {
        TextAttributes a;
        a.setParagraphStyle(*this);
        return a;
    }
};

struct TextRun {
    int start = 0;
    int length = 0;
    TextAttributes attributes;

    int end() const { return start + length; }
    bool operator==(const TextRun &) const = default;
};

class StyledText {
public:
    StyledText() = default;
    explicit StyledText(QString text) : StyledText(std::move(text), TextAttributes()) {}
    StyledText(QString text, const TextAttributes &attributes)
    {
        if (text.isEmpty())
            return;
        m_d = std::make_shared<Impl>();
        const int length = int(text.size());
        m_d->content.text = std::move(text);
        m_d->content.runs.append(TextRun{0, length, canonical(attributes)});
    }

    // Runs in any order, overlapping or with gaps (gaps get default attributes); normalized.
    static StyledText fromRuns(QString text, QList<TextRun> runs);
    // Parses on first use; an unreadable input gives what could be read (see Rtf.h for errors).
    static StyledText fromRtf(const QByteArray &rtf);
    // The flat serialized RTFD form (or plain RTF bytes); parses on first use.
    static StyledText fromRtfd(const QByteArray &flatRtfd);
    // An RTFD folder ("TXT.rtf" and attachments) or a flat RTFD file, read now.
    static StyledText fromRtfdPath(const QString &path);
    // HTML text as UTF-8 bytes. Nothing the HTML refers to is loaded; pictures are dropped.
    static StyledText fromHtml(const QByteArray &utf8Html);
    static StyledText fromHtml(const QString &html);
    // Every fragment of the document except pictures and attachment characters.
    static StyledText fromDocument(const QTextDocument &document);

    QString plainText() const { return content().text; }
    int length() const { return int(content().text.size()); }
    bool isEmpty() const { return content().text.isEmpty(); }
    // Empty without parsing: a source not read yet (RTF kept from a file) counts as text, so a
    // writer can hand the stored bytes back without parsing every description of a library.
    bool isEmptyWithoutParsing() const
    {
        if (m_d && m_d->parse && !m_d->source.isEmpty())
            return false;
        return isEmpty();
    }
    const QList<TextRun> &runs() const { return content().runs; }
    // Default attributes outside the text.
    TextAttributes attributesAt(int index) const;

    bool isEqual(const StyledText &other) const
    {
        if (m_d == other.m_d)
            return true;
        if (m_d && other.m_d && m_d->parse && m_d->parse == other.m_d->parse && m_d->source == other.m_d->source)
            return true;
        const Content &a = content(), &b = other.content();
        return a.text == b.text && a.runs == b.runs;
    }
    friend bool operator==(const StyledText &a, const StyledText &b) { return a.isEqual(b); }

    // The RTF bytes this value was made from when it was made from RTF, else written anew.
    QByteArray toRtf() const;
    // Replaces the document's contents. The document is only a bridge for display and editing.
    void writeToDocument(QTextDocument &document) const;
    std::unique_ptr<QTextDocument> toDocument() const;

    // The same text with every run's font replaced (family, and size when positive).
    StyledText withFont(const QString &family, qreal pixelSize) const;
    StyledText mid(int position, int length = -1) const;

private:
    struct Content {
        QString text;
        QList<TextRun> runs;
    };
    using ParseFunction = void (*)(const QByteArray &, Content &);
    struct Impl {
        Content content;
        QByteArray source;
        ParseFunction parse = nullptr;
        std::once_flag once;
    };

    const Content &content() const
    {
        if (!m_d) {
            static const Content *empty = new Content;
            return *empty;
        }
        if (m_d->parse) {
            Impl *d = m_d.get();
            std::call_once(d->once, [d] { d->parse(d->source, d->content); });
        }
        return m_d->content;
    }
    // Colours compare by specification in Qt; keep every colour as plain RGB so equal colours compare equal.
    static TextAttributes canonical(TextAttributes a)
    {
        if (a.foreground.isValid())
            a.foreground = QColor::fromRgba(a.foreground.rgba());
        if (a.background.isValid())
            a.background = QColor::fromRgba(a.background.rgba());
        return a;
    }
    static StyledText lazy(const QByteArray &source, ParseFunction parse);
    static StyledText fromContent(Content content);
    static void normalizeInPlace(Content &content);
    static void parseRtfContent(const QByteArray &source, Content &content);
    static void parseRtfdContent(const QByteArray &source, Content &content);

    std::shared_ptr<Impl> m_d;

    friend class StyledTextBuilder;
};

// Appends text piece by piece; build() normalizes.
class StyledTextBuilder {
public:
    void append(const QString &text, const TextAttributes &attributes = TextAttributes());
    void append(QChar c, const TextAttributes &attributes);
    void append(const StyledText &text);
    int length() const { return int(m_text.size()); }
    const QString &text() const { return m_text; }
    StyledText build() const;

private:
    QString m_text;
    QList<TextRun> m_runs;
};

}  // namespace platform
