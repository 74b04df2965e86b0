#pragma once

// Name, title, price and number texts shared by the model, the views and the exchange code.
// containsString and stringByReplacingCharactersInSet also run on lookup worker threads and
// touch no shared state.

#include <QString>

#include <functional>

// Comparison results as the platform orders them.
enum VQComparisonResult { VQOrderedAscending = -1, VQOrderedSame = 0, VQOrderedDescending = 1 };

// First and last name of a person's name; each is a null QString when absent.
void getFirstName(const QString &name, QString *firstName, QString *lastName);
// Two line-feed separated name lists, by last then first names, case-insensitively.
VQComparisonResult compareAsFullNames(const QString &names, const QString &otherNames);
// The title without one leading article ("A ", "An ", "The " and the localized ones).
QString stringByRemovingCommonTitlePrefixWords(const QString &title);
// The text from its first decimal digit on (the whole text when it has none).
QString stringByIgnoringLeadingCurrencySymbol(const QString &price);
// The digits (with one decimal point) after any leading currency text, as compareAsPrices reads them.
double priceValue(const QString &price);
VQComparisonResult compareAsPrices(const QString &price, const QString &otherPrice);
// Case-insensitive, with runs of digits compared by value (1.10 after 1.9).
VQComparisonResult compareAsNumbers(const QString &text, const QString &other);
// One name, or the first of several names with "et al".
QString nameOrNamesWithEtAlAddedFromNames(const QString &names);
// Case-insensitive containment; an empty needle is contained in nothing.
bool containsString(const QString &haystack, const QString &needle);
// U+2026.
QString ellipsisString();
QString stringByReplacingCharactersInSet(const QString &text, const std::function<bool(QChar)> &inSet,
                                         QChar replacement);
// Lower-case text without the words of the "stringsToRemove" resource, wherever they stand.
QString stringByRemovingUnneededStrings(const QString &text);
