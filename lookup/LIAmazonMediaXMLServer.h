#pragma once

#include "platform/foundation/Value.h"

#include <QString>

// The shop's XML product-data server.
class LIAmazonMediaXMLServer {
public:
    // Splits a shop title such as "Winter Harbour (Coastal Tales, Book 2)" into its parts.
    // seriesString becomes null and numberInSeries nil when there is none; editionString and
    // aspectRatioString may be null pointers to skip those steps, and are left untouched when the
    // title carries no edition or aspect word.
    static void _getTitleString(QString *titleString, QString *seriesString, platform::Value *numberInSeries,
                                QString *editionString, QString *aspectRatioString, const QString &fromXMLTitle);
};
