#pragma once

#include "model/LIMediaKindClass.h"

const LIKindTables &liMovieTables();

class LIMovie : public LIMedia {
    VQ_OBJECT(LIMovie, LIMedia, LIKindClass<&liMovieTables>)
public:
    static void initializeClass();
    static void declareKeys(platform::KeyTable<LIMovie> &keys);
    // Physical format of a movie format text (the answer mapping of lookups uses it too).
    static int physicalFormatForFormatString(const QString &format);

    QString creator() const override { return m_director; }
    void setCreator(const QString &creator) override;
    int standardizedPhysicalFormat() const override;
    void setDirector(const QString &director) { storeCreatorText(m_director, director); }

private:
    enum : unsigned { SlotStars = FirstKindSlot, SlotFeatures, SlotMovieRating, SlotTheatricalDate };
    QString m_director;
    int m_minutes = 0;
};
