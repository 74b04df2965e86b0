/*
 * Turns product codes, as typed, scanned or stored, into standard EAN, UPC and shop forms, names
 * the country behind a code's prefix, and decides whether a code belongs to an item. Text is first
 * cleaned of separators, then sorted by its length alone, and an EAN must also have a prefix that
 * names a country. The conversions answer a null string when the text does not fit, and callers
 * test for that null. Matching builds on the conversions, so a UPC and the EAN that contains it
 * count as the same code. The lookup tables are made on first use and kept for the life of the
 * process.
 */
#include "model/LIBook.h"
#include "model/LIMedia.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Both bounds are inclusive, so a row with low equal to high covers a single prefix.
struct PrefixRange {
    int low;
    int high;
    const char *countryCode;  // nullptr: the range names no country
};

// GS1 prefixes to the program's own country codes ("uk", "sl", "yu", the pseudo-codes "issn" and
// "isbn"). Ranges overlap on purpose: the narrowest range holding a prefix decides.
constexpr PrefixRange kPrefixRanges[] = {
    {0, 139, "us"},     {200, 299, nullptr}, {300, 379, "fr"},    {380, 380, "bg"},    {383, 383, "sl"},
    {385, 385, "hr"},   {387, 387, "ba"},    {400, 440, "de"},    {450, 459, "jp"},    {460, 469, "ru"},
    {471, 471, "tw"},   {474, 474, "ee"},    {475, 475, "lv"},    {476, 476, "az"},    {477, 477, "lt"},
    {478, 478, "uz"},   {479, 479, "lk"},    {480, 480, "ph"},    {481, 481, "by"},    {482, 482, "ua"},
    {484, 484, "md"},   {485, 485, "am"},    {486, 486, "ge"},    {487, 487, "kz"},    {489, 489, "hk"},
    {490, 499, "jp"},   {500, 509, "uk"},    {520, 520, "gr"},    {528, 528, "lb"},    {529, 529, "cy"},
    {531, 531, "mk"},   {535, 535, "mt"},    {539, 539, "ie"},    {540, 549, "be"},    {560, 560, "pt"},
    {569, 569, "is"},   {570, 579, "dk"},    {590, 590, "pl"},    {594, 594, "ro"},    {599, 599, "hu"},
    {600, 601, "za"},   {608, 608, "bh"},    {609, 609, "mu"},    {611, 611, "ma"},    {613, 613, "dz"},
    {616, 616, "ke"},   {619, 619, "tn"},    {621, 621, "sy"},    {622, 622, "eg"},    {624, 624, "ly"},
    {625, 625, "jo"},   {626, 626, "ir"},    {627, 627, "kw"},    {628, 628, "sa"},    {629, 629, "ae"},
    {640, 649, "fi"},   {690, 695, "cn"},    {700, 709, "no"},    {729, 729, "il"},    {730, 739, "se"},
    {740, 740, "gt"},   {741, 741, "sv"},    {742, 742, "hn"},    {743, 743, "ni"},    {744, 744, "cr"},
    {745, 745, "pa"},   {746, 746, "do"},    {750, 750, "mx"},    {759, 759, "ve"},    {760, 769, "ch"},
    {770, 770, "co"},   {773, 773, "uy"},    {775, 775, "pe"},    {777, 777, "bo"},    {779, 779, "ar"},
    {780, 780, "cl"},   {784, 784, "py"},    {786, 786, "ec"},    {789, 790, "br"},    {800, 839, "it"},
    {840, 849, "es"},   {850, 850, "cu"},    {858, 858, "sk"},    {859, 859, "cz"},    {860, 869, "yu"},
    {867, 867, "kp"},   {869, 869, "tr"},    {870, 879, "nl"},    {880, 889, "kr"},    {885, 885, "th"},
    {888, 888, "sg"},   {890, 890, "in"},    {893, 893, "vn"},    {899, 899, "id"},    {900, 919, "at"},
    {930, 989, "au"},   {940, 949, "nz"},    {955, 955, "my"},    {958, 958, "mo"},    {977, 977, "issn"},
    {978, 979, "isbn"}, {980, 980, nullptr}, {981, 982, nullptr}, {990, 999, nullptr},
};
// Fails the build when a row is dropped or added without updating the count.
static_assert(std::size(kPrefixRanges) == 104);

// Scans the whole table, since a later row can be narrower than one already found. Prefix 945 lies
// in 930-989 and in 940-949, and the second gives "nz". A row without a country can win too: 980
// lies in the "au" range, but its own row makes the answer nullptr.
const char *narrowestCountryCodeForPrefix(long long prefix)
{
    const PrefixRange *narrowest = nullptr;
    for (const PrefixRange &range : kPrefixRanges) {
        if (prefix < range.low || prefix > range.high)
            continue;
        // The strict comparison keeps the earlier row when two are equally wide.
        if (!narrowest || range.high - range.low < narrowest->high - narrowest->low)
            narrowest = &range;
    }
    return narrowest ? narrowest->countryCode : nullptr;
}

// The same through a table of every three-digit prefix, made once: a library load asks it of
// every item.
const char *countryCodeForPrefix(long long prefix)
{
    // The array holds pointers to string literals or nullptr and is never freed, so the answers
    // stay valid. The static's initialisation runs once even when several threads ask first.
    static const auto *const byPrefix = [] {
        auto *table = new std::array<const char *, 1000>;
        for (int p = 0; p < 1000; ++p)
            (*table)[size_t(p)] = narrowestCountryCodeForPrefix(p);
        return table;
    }();
    // Numbers outside the array, such as a negative one from text like "-12", take the scan, which
    // finds no range for them.
    return prefix >= 0 && prefix < 1000 ? (*byPrefix)[size_t(prefix)] : narrowestCountryCodeForPrefix(prefix);
}

// The platform's intValue: leading white space, an optional sign, then decimal digits; 0 when
// there are none.
long long leadingIntValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Reading stops at the first character that is not a digit, so " -12ab" gives -12 and "97X"
    // gives 97.
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return negative ? -value : value;
}

// Appends the check digit of a mod-10 code over its first `count` characters. The weighted sum of
// odd characters can be negative, so the remainder is taken into 0..9 before it is written.
QString addMod10CheckDigit(const QString &string, qsizetype count, int firstWeight, int secondWeight)
{
    // Too few characters for the code give a null string, not a digit computed from a part.
    if (string.size() < count)
        return {};
    int sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += (i % 2 == 0 ? firstWeight : secondWeight) * (int(string[i].unicode()) - int(u'0'));
    // The C++ remainder keeps the sign of the sum: -3 would stay -3, and this makes it 7.
    const int remainder = ((sum % 10) + 10) % 10;
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten, so one digit
    // is appended.
    return string + QString::number((10 - remainder) % 10);
}

}  // namespace

// Drops spaces, hyphens and full stops, so "0-306-40615-2" becomes "0306406152". One character of
// another kind rejects the whole text. X is accepted at any position, and neither length nor check
// digit is tested here.
QString LIMedia::numericStringWithOnlyValidDigits(const QString &string)
{
    if (string.isEmpty())
        return {};
    QString cleaned;
    cleaned.reserve(string.size());
    for (QChar c : string) {
        if (c == u' ' || c == u'-' || c == u'.')
            continue;
        if ((c >= u'0' && c <= u'9') || c == u'X' || c == u'x')
            cleaned.append(c);
        else
            return {};
    }
    if (cleaned.isEmpty())
        return {};
    return cleaned;
}

// Eighteen characters are a 13-character code with five more behind it, which are cut off. The
// country test then rejects prefixes that name none, such as 200 to 299. The check digit is not
// verified.
QString LIMedia::_eanStringForUnknownNumericIdentifierStringNoConvert(const QString &string)
{
    QString ean = numericStringWithOnlyValidDigits(string);
    if (ean.size() == 18)
        ean.truncate(13);
    else if (ean.size() != 13)
        return {};
    if (countryCodeForEANOrUPCString(ean).isNull())
        return {};
    return ean;
}

// Accepts 12 characters as they are, 17 by dropping the last five, and 14 only when the last two
// are "00". No country is asked for, unlike the EAN counterpart.
QString LIMedia::_upcStringForUnknownNumericIdentifierStringNoConvert(const QString &string)
{
    QString upc = numericStringWithOnlyValidDigits(string);
    switch (upc.size()) {
    case 12:
        return upc;
    case 17:
        return upc.left(12);
    case 14:
        return upc.endsWith(QLatin1String("00")) ? upc.left(12) : QString();
    default:
        return {};
    }
}

QString LIMedia::eanStringForUnknownNumericIdentifierString(const QString &string)
{
    // Thirteen digits, the form every stored EAN has, are their own EAN when a country holds
    // them: what the two cleanings below answer, without making their copies.
    if (string.size() == 13 &&
        std::all_of(string.cbegin(), string.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return countryCodeForPrefix(leadingIntValue(QStringView(string).left(3))) ? string : QString();
    // A UPC becomes an EAN by a leading zero: "036000291452" gives "0036000291452". The UPC
    // lengths (12, 14, 17) and the EAN lengths (13, 18) do not overlap, so trying the UPC first
    // cannot hide an EAN.
    const QString upc = _upcStringForUnknownNumericIdentifierStringNoConvert(string);
    if (!upc.isNull())
        return QLatin1Char('0') + upc;
    return _eanStringForUnknownNumericIdentifierStringNoConvert(string);
}

QString LIMedia::upcStringForUnknownNumericIdentifierString(const QString &string)
{
    const QString upc = _upcStringForUnknownNumericIdentifierStringNoConvert(string);
    if (!upc.isNull())
        return upc;
    // Any leading digit goes, not only 0: the shops answer UPC queries for these too.
    const QString ean = _eanStringForUnknownNumericIdentifierStringNoConvert(string);
    // Dropping the first of 13 characters leaves the 12 of a UPC.
    if (!ean.isNull())
        return ean.mid(1);
    return {};
}

QString LIMedia::shortUPCStringForUnknownNumericIdentifierString(const QString &string)
{
    const QString upc = upcStringForUnknownNumericIdentifierString(string);
    return upc.size() == 17 ? upc.left(12) : upc;
}

// An ISBN reading wins; otherwise only ten characters beginning with an upper-case "B0" pass.
QString LIMedia::amazonStringForUnknownNumericIdentifierString(const QString &string)
{
    const QString isbn = LIBook::isbnStringForUnknownNumericIdentifierString(string);
    if (!isbn.isNull())
        return isbn;
    // Deliberately the text as given: a shop item number is never cleaned.
    if (string.size() == 10 && string.startsWith(QLatin1String("B0")))
        return string;
    return {};
}

// Weights 1 and 3 alternate from the first digit. For "978030640615" the sum is 93, the remainder
// 3, and the digit 7 is appended.
QString LIMedia::addEANCheckDigitToString(const QString &string)
{
    return addMod10CheckDigit(string, 12, 1, 3);
}

// The weights are swapped, because a UPC is an EAN without its leading zero and each digit sits
// one place earlier. "03600029145" sums to 58 and gets the digit 2.
QString LIMedia::addUPCCheckDigitToString(const QString &string)
{
    return addMod10CheckDigit(string, 11, 3, 1);
}

// Goes by the length of the text as given, so separators must be removed beforehand. A prefix
// without a country gives a null string.
QString LIMedia::countryCodeForEANOrUPCString(const QString &string)
{
    switch (string.size()) {
    case 12:
    case 17:
        // Relies on the "us" row staying first in the table.
        return QString::fromLatin1(kPrefixRanges[0].countryCode);
    case 13:
    case 18:
        return QString::fromLatin1(countryCodeForPrefix(leadingIntValue(QStringView(string).left(3))));
    default:
        return {};
    }
}

QString LIMedia::countryCodeForAppleCountryCode(const QString &countryCode)
{
    static const auto *const table = new QHash<QString, QString>{{QStringLiteral("gb"), QStringLiteral("uk")}};
    if (countryCode.isNull())
        return {};
    // Codes not in the table come back unchanged. The lookup is case-sensitive, so only lower-case
    // "gb" becomes "uk".
    return table->value(countryCode, countryCode);
}

// Each test after the empty check can only answer yes, so their order affects the cost and not the
// result. For the ISBN test, asin "0306406152" matches code "9780306406157": the first twelve
// digits of the code end with "030640615".
bool LIMedia::matchesNumericIdentifierString(const QString &code, const QString &asin, const QString &ean,
                                             const QString &numericIdentifier)
{
    if (code.isEmpty())
        return false;

    if (!asin.isEmpty() && code.size() == 10 && asin.compare(code, Qt::CaseInsensitive) == 0)
        return true;

    // An ISBN-10 inside a Bookland EAN: the nine digits before the EAN's check digit.
    if (asin.size() == 10 && (code.size() == 13 || code.size() == 18) &&
        QStringView(code).left(12).endsWith(QStringView(asin).left(9)))
        return true;

    // The item's ean is compared as stored, while the code is converted first, so a scanned
    // 12-digit UPC finds an item stored with the 13-digit form.
    const QString codeEAN = eanStringForUnknownNumericIdentifierString(code);
    if (!ean.isEmpty() && !codeEAN.isNull() && ean.compare(codeEAN, Qt::CaseInsensitive) == 0)
        return true;

    if (!numericIdentifier.isEmpty()) {
        // The plain comparison comes first so that identifiers with no EAN form can still match.
        if (numericIdentifier.compare(code, Qt::CaseInsensitive) == 0)
            return true;
        // The null check matters: two texts that both fail to convert would otherwise compare
        // equal as null strings.
        if (!codeEAN.isNull() && eanStringForUnknownNumericIdentifierString(numericIdentifier) == codeEAN)
            return true;
    }

    if (!asin.isEmpty()) {
        const QString codeASIN = amazonStringForUnknownNumericIdentifierString(code);
        if (!codeASIN.isNull() && asin.compare(codeASIN, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool LIMedia::matchesNumericIdentifierString(const QString &code) const
{
    return matchesNumericIdentifierString(code, storedValueForKey(QStringLiteral("asin")).toString(),
                                          storedValueForKey(QStringLiteral("ean")).toString(),
                                          valueForKey(QStringLiteral("numericIdentifier")).toString());
}
