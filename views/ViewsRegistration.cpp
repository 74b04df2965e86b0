/*
 * Sets up the formatter classes first and the value transformers last, in one call.
 */
#include "views/ViewsRegistration.h"

#include "views/LILoanFormatters.h"
#include "views/VQIntegerMinutesToHoursAndMinutesFormatter.h"
#include "views/VQNameEtAlFormatter.h"
#include "views/VQShortDateUserDefaultsDateFormatter.h"
#include "views/VQTimeIntervalFormatter.h"
#include "views/ValueTransformers.h"

namespace vl {

void registerViewsClasses()
{
    // The returned class objects are ignored, as the calls matter for registering each class. A
    // further formatter that window resources name needs its own line here.
    VQNameEtAlFormatter::staticClassObject();
    VQTimeIntervalFormatter::staticClassObject();
    VQIntegerMinutesToHoursAndMinutesFormatter::staticClassObject();
    VQShortDateUserDefaultsDateFormatter::staticClassObject();
    LIBorrowedByFormatter::staticClassObject();
    LIDueDateFormatter::staticClassObject();
    LIBorrowingUserTitleFormatter::staticClassObject();
    VQRegisterValueTransformers();
}

}  // namespace vl
