#pragma once

#include "model/LIMediaKindClass.h"

const LIKindTables &liVideoGameTables();

class LIVideoGame : public LIMedia {
    VQ_OBJECT(LIVideoGame, LIMedia, LIKindClass<&liVideoGameTables>)
public:
    static void initializeClass();
    static void declareKeys(platform::KeyTable<LIVideoGame> &keys);
    // Physical format of a game from its format and platform texts.
    static int physicalFormatForFormatAndPlatform(const QString &format, const QString &platform);

    QString creator() const override { return m_developer; }
    void setCreator(const QString &creator) override;
    int standardizedPhysicalFormat() const override;
    void setDeveloper(const QString &developer) { storeCreatorText(m_developer, developer); }
    void setPlatform(const QString &platform);
    void _setPlatform(const QString &platform);
    QString developerForSorting() const;

private:
    enum : unsigned { SlotGameRating = FirstKindSlot, SlotPlayers, SlotKey };
    QString m_platform, m_developer;
};
