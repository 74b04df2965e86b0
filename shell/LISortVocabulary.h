#pragma once

// The words with which items are sorted and labelled: the comparison each attribute sorts with,
// how a sort's direction reads, the attribute menu (grouped by item kind) and the short labels a
// sorting value gives on shelf talkers and in printed headings. Pure tables over the item keys;
// the shelf, the list's columns and the printed catalogue share them. Main thread.

#include "views/ShelfInterfaces.h"

#include "platform/foundation/Value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LIMedia;
class QMenu;
namespace platform {
class ClassDescriptor;
}

// The comparison a sort by key uses ("caseInsensitiveCompare:", "compareAsFullNames:",
// "compareAsPrices:", else "compare:").
QString selectorToSortAttributeKey(const QString &key);

// The three label texts of a sorting value; empty when the value gives none.
struct LISortLabels {
    QString first;
    QString second;
    QString composite;
    bool operator==(const LISortLabels &) const = default;
};

// One line of the attribute menu.
struct LIAttributeMenuEntry {
    enum class Type { Separator, Title, Key };
    Type type = Type::Key;
    QString text;  // titles and keys
    QString key;   // keys only
    bool checked = false;
    bool operator==(const LIAttributeMenuEntry &) const = default;
};

class LISortVocabulary : public SortVocabulary {
public:
    // Marker entries of an attribute table: a kind marker names the kind of the keys that follow
    // (empty: all items); a group marker is followed by its title.
    static QString kindMarker(const QString &className = {});
    static const QString &groupMarker();
    // The attribute table, in menu order.
    static const QStringList &attributeTable();

    static const QSet<QString> &yesNoKeys();

    // "1 to 5", "low to high", ... localized.
    static QString directionWord(const QString &key, bool ascending);

    // The menu's lines for a table, the selected keys and the kinds of the shown items. A group
    // marker without a title after it is a program error (internal inconsistency).
    static std::vector<LIAttributeMenuEntry> attributeMenuEntries(const QStringList &table,
                                                                  const QStringList &selectedKeys,
                                                                  const QSet<const platform::ClassDescriptor *> &kinds);
    // The menu of those lines (title "ignored"); each key's action carries the key as data and
    // is checkable, checked when selected. Owned by the caller.
    static QMenu *attributesPopUpMenu(const std::vector<LIAttributeMenuEntry> &entries);

    // The labels of a sorting value of key; dates against now (seconds since 2001) in the
    // default time zone.
    static LISortLabels labelsForSortingValue(const platform::Value &value, const QString &key, double now);
    // As above, now being the run loop's.
    static LISortLabels labelsForSortingValue(const platform::Value &value, const QString &key);

    // SortVocabulary
    QString compositeString(const platform::Value &sortingValue, const QString &key) const override;
    QString humanReadableNameOfSortDirection(const QString &key, bool ascending) const override;
    QMenu *attributesPopUpMenu(const QStringList &selectedKeys,
                               const std::vector<std::shared_ptr<LIMedia>> &media) const override;

    // The one vocabulary of the program.
    static const LISortVocabulary &shared();
};
