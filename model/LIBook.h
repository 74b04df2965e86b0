#pragma once

#include "model/LIMediaKindClass.h"

const LIKindTables &liBookTables();

class LIBook : public LIMedia {
    VQ_OBJECT(LIBook, LIMedia, LIKindClass<&liBookTables>)
public:
    static QString isbnStringForUnknownNumericIdentifierString(const QString &string);
    static QString addISBNCheckDigitToString(const QString &string);

    static void initializeClass();
    static void declareKeys(platform::KeyTable<LIBook> &keys);
    // Physical format of a book's format text.
    static int physicalFormatForFormatString(const QString &format);

    QString creator() const override { return m_author; }
    void setCreator(const QString &creator) override;
    int standardizedPhysicalFormat() const override;
    void setAuthor(const QString &author) { storeCreatorText(m_author, author); }

protected:
    static QString _isbnStringForBooklandEANString(const QString &string);
    static QString _isbnStringForUPCString(const QString &string);

private:
    enum : unsigned { SlotIllustrator = FirstKindSlot };
    QString m_author;
    int m_pages = 0;
};
