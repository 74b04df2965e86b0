#include "TestClasses.h"

namespace kvotest {

VQ_DEFINE_CLASS(Loan)
VQ_DEFINE_CLASS(Media)
VQ_DEFINE_CLASS(Book)
VQ_DEFINE_CLASS(Movie)
VQ_DEFINE_CLASS_NAMED(Holder, "KvoHolder")
VQ_DEFINE_CLASS(Lenient)
VQ_DEFINE_CLASS(Bag)
VQ_DEFINE_CLASS(Hidden)
VQ_DEFINE_CLASS(Library)

}  // namespace kvotest
