#pragma once

#include "model/LIMediaKindClass.h"

const LIKindTables &liUnknownMediaTables();

// A scanned or imported code whose kind is not known yet.
class LIUnknownMedia : public LIMedia {
    VQ_OBJECT(LIUnknownMedia, LIMedia, LIKindClass<&liUnknownMediaTables>)
public:
    static void initializeClass();
    static void declareKeys(platform::KeyTable<LIUnknownMedia> &keys);
    // A placeholder for code, linked to library without joining it.
    static std::shared_ptr<LIUnknownMedia> createWithLibrary(LILibraryInterface *library, const QString &code);

    QString creator() const override { return m_creator; }
    void setCreator(const QString &creator) override { m_creator = creator; }
    bool isDraggable() const override { return false; }
    bool isAtSomeStageInLookupProcess() const override { return true; }
    QString numericIdentifier() const override
    {
        return storedValueForKey(QStringLiteral("numericIdentifier")).toString();
    }

private:
    QString m_creator;
};
