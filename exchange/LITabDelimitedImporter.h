#pragma once

// Reads tab-delimited text into new items (belonging to no library): a header of column names
// (mapped to item keys through the field synonyms), then one record per non-empty line.

#include "platform/foundation/Value.h"

#include <QString>

#include <memory>
#include <vector>

class LIMedia;
namespace platform {
class ClassDescriptor;
}

// The alert a file that cannot be imported gets.
struct LITabDelimitedProblem {
    QString title;
    QString message;
};

struct LITabDelimitedReadResult {
    // Empty when no record gave an item, or when the first line names no known column (not
    // tab-delimited text at all: the caller then looks for codes in it).
    std::vector<std::shared_ptr<LIMedia>> items;
    // Set when the file was unreadable, empty or had no header line.
    std::optional<LITabDelimitedProblem> problem;
};

class LITabDelimitedImporter {
public:
    // The file's items; a problem is shown as an application-modal alert through the presenter.
    static std::vector<std::shared_ptr<LIMedia>> mediaItemsForTabDelimitedFile(const QString &path);
    // The same without showing anything.
    static LITabDelimitedReadResult readTabDelimitedFile(const QString &path);
    // The items of text already read; fileName names the file in a problem's title.
    static LITabDelimitedReadResult readTabDelimitedText(const QString &text, const QString &fileName);

    // The kind whose keywords list the cleaned text, in the order of the keyword table; null when none.
    static const platform::ClassDescriptor *_mediumClassForFormatKeyword(const QString &keyword);
    // The values to store from a record (key -> escaped field text): fields unescaped, fields
    // with value translations translated (or dropped), descriptions as styled text, dates read.
    static platform::Dictionary _workingItemDictionaryWithOriginal(const platform::Dictionary &record,
                                                                   const platform::Dictionary &translations);
};
