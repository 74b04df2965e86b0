/*
 * Defines the class objects of the test classes by macro and creates them together on request.
 */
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

void registerClasses()
{
    // Asking for the class object is all that is needed; the returned value is dropped.
    Loan::staticClassObject();
    Media::staticClassObject();
    Book::staticClassObject();
    Movie::staticClassObject();
    Holder::staticClassObject();
    Lenient::staticClassObject();
    Bag::staticClassObject();
    Hidden::staticClassObject();
    Library::staticClassObject();
}

}  // namespace kvotest
