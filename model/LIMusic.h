#pragma once

#include "model/LIMediaKindClass.h"

const LIKindTables &liMusicTables();

class LIMusic : public LIMedia {
    VQ_OBJECT(LIMusic, LIMedia, LIKindClass<&liMusicTables>)
public:
    static void initializeClass();
    static void declareKeys(platform::KeyTable<LIMusic> &keys);
    static int physicalFormatForFormatString(const QString &format);

    QString creator() const override { return m_artist; }
    void setCreator(const QString &creator) override;
    int standardizedPhysicalFormat() const override;
    void setArtist(const QString &artist) { storeCreatorText(m_artist, artist); }
    // The artist without one leading article, spaces made no-break; null without an artist.
    QString artistForSorting() const;
    QString creatorForSorting() const { return artistForSorting(); }

private:
    enum : unsigned { SlotConductor = FirstKindSlot, SlotTrackList };
    QString m_artist;
    int m_tracks = 0;
    int m_minutes = 0;
};
