/*
 * Expands VQ_DEFINE_CLASS once for each of the fixtures' model classes.
 */
#include "ControllerFixtures.h"

namespace ctltest {
VQ_DEFINE_CLASS(Loan)
VQ_DEFINE_CLASS(Item)
VQ_DEFINE_CLASS(Owner)
}  // namespace ctltest
