#include "TestClasses.h"

#include <gtest/gtest.h>

using namespace kvotest;
using platform::Change;
using platform::Observation;
using platform::observe;
using platform::ObservingOption;

// The root of a key path dies while an object further along the path lives on (held
// elsewhere): the registration is inert, so a change there reaches nobody, and no callback
// is handed the freed root as the changed object.
TEST(ReviewKeyValueObserving, AKeyPathIsInertOnceItsRootDies)
{
    auto loan = std::make_shared<Loan>();
    auto holder = std::make_shared<Holder>();
    {
        auto media = std::make_shared<Media>();
        media->m_loan = loan;
        holder->m_selection = media;
    }
    int calls = 0;
    Observation h = observe(holder, "selection.loan.isValid", ObservingOption::New | ObservingOption::Prior,
                            [&](const Change &) { ++calls; });
    loan->setValueForKey(Value(true), "isValid");
    EXPECT_EQ(calls, 2);  // prior and after: attached along the whole path

    holder.reset();  // the root and the media die; the loan lives on
    EXPECT_FALSE(h.isActive());
    calls = 0;
    loan->setValueForKey(Value(false), "isValid");
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(loan->hasObservers());  // and the dead path's node is gone from the loan
    h.reset();
}
