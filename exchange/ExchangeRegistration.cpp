#include "exchange/ExchangeRegistration.h"

#include "exchange/LICalendarManager.h"
#include "exchange/LILoanCalendar.h"

namespace vl {

void registerExchangeClasses()
{
    LICalendarManager::staticClassObject();
    LICalendarEventSyncFilter::staticClassObject();
    LILoanCalendar::install();
}

}  // namespace vl
