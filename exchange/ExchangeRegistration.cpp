/*
 * Touches the class objects, runs the two install functions, and puts five importers into the
 * table that LIApplicationImporter::importerNamed reads.
 */
#include "exchange/ExchangeRegistration.h"

#include "exchange/LICalendarManager.h"
#include "exchange/LILoanCalendar.h"
#include "exchange/LIBooxterImporter.h"
#include "exchange/LIPodCategory.h"
#include "exchange/LIPropertyListImporters.h"
#include "exchange/LIReaderwareImporter.h"

namespace vl {

void registerExchangeClasses()
{
    LICalendarManager::staticClassObject();
    LICalendarEventSyncFilter::staticClassObject();
    LILoanCalendar::install();
    LIPodCategory::staticClassObject();
    LIPodPublishing::install();
    // The string is the lookup key, so it has to match the name passed to importerNamed exactly;
    // any other spelling finds null. A second run of this function replaces each importer with a
    // new object, and pointers obtained before then are no longer valid.
    LIApplicationImporter::registerImporter(QStringLiteral("LICollectorImporter"),
                                            std::make_shared<LICollectorImporter>());
    LIApplicationImporter::registerImporter(QStringLiteral("LIBooksImporter"), std::make_shared<LIBooksImporter>());
    LIApplicationImporter::registerImporter(QStringLiteral("LIDVDCacheImporter"),
                                            std::make_shared<LIDVDCacheImporter>());
    LIApplicationImporter::registerImporter(QStringLiteral("LIReaderwareImporter"),
                                            std::make_shared<LIReaderwareImporter>());
    LIApplicationImporter::registerImporter(QStringLiteral("LIBooxterImporter"), std::make_shared<LIBooxterImporter>());
}

}  // namespace vl
