#include "model/ModelRegistration.h"

#include "model/LIBook.h"
#include "model/LICategory.h"
#include "model/LIFixedCategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIUnknownMedia.h"
#include "model/LIUserCategory.h"
#include "model/LIVideoGame.h"
#include "model/VQStringForDisplayWithCountAndColors.h"

namespace vl {

void registerModelClasses()
{
    VQStringForDisplayWithCountAndColors::staticClassObject();
    LIMedia::staticClassObject();
    LIBook::staticClassObject();
    LIMovie::staticClassObject();
    LIMusic::staticClassObject();
    LIVideoGame::staticClassObject();
    LIUnknownMedia::staticClassObject();
    LICategory::staticClassObject();
    LIFixedCategory::staticClassObject();
    LIBookFixedCategory::staticClassObject();
    LIMovieFixedCategory::staticClassObject();
    LIMusicFixedCategory::staticClassObject();
    LIVideoGameFixedCategory::staticClassObject();
    LIIncomingCategory::staticClassObject();
    LIUserCategory::staticClassObject();
    LICountedSet::staticClassObject();
    LILibrary::staticClassObject();
    LIBorrowingUser::staticClassObject();
    LILoan::staticClassObject();
    LIMedia::initializeAllKinds();
}

}  // namespace vl
