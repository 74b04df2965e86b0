#pragma once

// The steps of the web-service server, for its own files, the tests and the benchmarks.

#include "lookup/LIAmazonMediaXMLServer.h"
#include "model/VQXMLTree.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace liws {

// Caps on what a server may send: an answer's body, the answer once inflated, a cover picture.
constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxInflatedAnswerBytes = 32 * 1024 * 1024;
constexpr qint64 kMaxPictureBytes = 4 * 1024 * 1024;
// A cover this small or smaller is the shop's "no picture" placeholder.
constexpr qint64 kMinimumPictureBytes = 601;

// Whether the bytes are gzip data (more than 2 bytes beginning 1F 8B).
bool isGzip(const QByteArray &data);
// Every gzip member inflated in memory; nullopt when the data is damaged or truncated, or
// inflates past the cap.
std::optional<QByteArray> inflateGzip(const QByteArray &data, qint64 cap = kMaxInflatedAnswerBytes);

// intValue of a text: C locale, leading number, saturating at the 32-bit limits, else 0.
int intValue(const QString &text);
// A finite number from a text's leading number (C locale), nullopt for none.
std::optional<double> finiteNumber(const QString &text);
// "YYYY-MM-DD", "YYYY-MM" (day 1) or "YYYY" (1 January) at 12:00 local time, in seconds since
// 2001; nullopt for anything else.
std::optional<double> naturalLanguageDate(const QString &text);

// The text sent as Power for a book search, or null when title and creator are both empty.
QString powerText(const QString &title, const QString &creator);
// The text sent as Keywords for other kinds, or null when both are empty.
QString keywordText(const QString &title, const QString &creator);

// What a request run asks: the query after "/onca/xml?" up to, not including, "&page=".
struct RunRequest {
    QByteArray query;
};
// The request of one run on a server class, or nullopt when nothing is to be sent. Raises an
// internal inconsistency for a similar-items run without an ASIN and for a kind without an index.
std::optional<RunRequest> requestForRun(const LIAmazonMediaServerClass &cls, int fetchType, const QString &asin,
                                        const QString &ean, const QString &title, const QString &creator,
                                        const QString &kind);
// The URL of one page of a run.
QUrl pageURL(const LIAmazonMediaServerClass &cls, const RunRequest &run, int page);

// The ASIN of the first qualifying link of a seller page, or a null string.
QString asinFromSellerPage(const QByteArray &page);

// The role of a creator -> the item key that receives it (the resource
// "LICreatorRoleToAttributeName"). Read once.
const platform::Dictionary &creatorRoleTable();

// The product group's kind: the table, else the run's kind after a log line.
QString mediaClassForProductGroupName(const QString &group, const QString &defaultClass);
// Whether a text holds another, ignoring case as QString::contains does, for a text that only
// grows: a suffix automaton over the folded units, so that asking and appending take time in
// proportion to the texts asked and appended, however long the text already is.
class FoldedTextIndex {
public:
    FoldedTextIndex();
    void append(QStringView text);
    // nullopt for a needle the folded units cannot answer exactly (a supplementary letter with
    // case, a needle that begins inside a surrogate pair): the caller asks QString::contains.
    std::optional<bool> contains(QStringView needle) const;
    qsizetype size() const { return m_size; }

private:
    struct State {
        int32_t len;
        int32_t link;
        int32_t firstEdge;
    };
    struct Edge {
        char16_t unit;
        int32_t target;
        int32_t next;
    };
    // Grows a block at a time: no copy of what is there and no spare half, which for a long
    // text is most of the memory the index takes.
    template <typename T>
    class Blocks {
    public:
        T &operator[](size_t i) { return m_blocks[i >> kShift][i & kMask]; }
        const T &operator[](size_t i) const { return m_blocks[i >> kShift][i & kMask]; }
        size_t size() const { return m_size; }
        void push_back(const T &value)
        {
            if ((m_size & kMask) == 0)
                m_blocks.push_back(std::make_unique<T[]>(kMask + 1));
            (*this)[m_size++] = value;
        }

    private:
        static constexpr size_t kShift = 14;
        static constexpr size_t kMask = (size_t(1) << kShift) - 1;
        std::vector<std::unique_ptr<T[]>> m_blocks;
        size_t m_size = 0;
    };
    int32_t newState(int32_t len, int32_t link);
    int32_t edgeIndex(int32_t state, char16_t unit) const;
    void addEdge(int32_t state, char16_t unit, int32_t target);
    void extend(char16_t unit);

    Blocks<State> m_states;
    // Edges per state, counted up to 255.
    Blocks<uint8_t> m_degrees;
    Blocks<Edge> m_edges;
    // Edges of the states with many, for lookups that a list walk would make slow.
    std::unordered_map<uint64_t, int32_t> m_wideEdges;
    std::vector<int32_t> m_rootEdges;
    int32_t m_last = 0;
    qsizetype m_size = 0;
};

// The list values that one product's mapping builds, key by key, with the index of each long
// one: with it, the mapping of a product with many repeated elements stays linear.
class ListValueAppends {
public:
    struct List {
        QString text;
        std::unique_ptr<FoldedTextIndex> index;
    };
    std::map<QString, List> lists;
};

// The append rule: empty adds nothing; with uniqueness a text already in the value, ignoring case,
// adds nothing. With appends given, the value grows in place and long values are searched
// through their index; the result is the same.
void appendXMLValueString(const QString &text, const QString &key, platform::Dictionary &result, bool ifUnique = true,
                          ListValueAppends *appends = nullptr);
// Inches from a length in the given units (compared lower-cased); unknown units keep the number.
double convertLengthToInches(double number, const QString &units);

// The ASINs of a lookup's results so far, brought up to date with the list as it grows, so that a
// new product is checked against them at once instead of against every earlier result (an
// answer of many products made that quadratic).
class ResultASINs {
public:
    bool contains(const std::vector<platform::Dictionary> &results, const QString &asin);

private:
    const std::vector<platform::Dictionary> *m_list = nullptr;
    size_t m_indexed = 0;
    QSet<QString> m_asins;
};

struct MappingContext {
    QString countryCode;
    unsigned numberOfResults = 1;  // products handed to the mapping so far in this run
    int fetchType = 0;
    // The lookup's results so far (one worker reads them).
    const std::vector<platform::Dictionary> *results = nullptr;
    // Their ASINs, kept by the caller across the products of a run; null: the results are searched.
    ResultASINs *resultASINs = nullptr;
    // Downloads one cover picture; an empty answer is none.
    std::function<QByteArray(const QUrl &)> downloadPicture;
};

// The result dictionary of one product element, or nullopt when the product is dropped.
std::optional<platform::Dictionary> mapItem(const VQXMLTree &item, const QString &kind, const MappingContext &context);

}  // namespace liws
