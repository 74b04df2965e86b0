#pragma once

// The corrupt-library question asked through the scripted presenter, as the document asks it
// through its own.

#include "model/LILibraryFile.h"
#include "support/FakePresenter.h"

namespace vltest {

inline void promptCorruptLibraryThroughFakePresenter()
{
    LILibraryFile::setCorruptLibraryPrompt([](const LICorruptLibraryAlert &corrupt) {
        platform::Alert alert;
        alert.style = platform::AlertStyle::Critical;
        alert.title = corrupt.title;
        alert.message = corrupt.message;
        alert.buttons = corrupt.buttons;
        return fakePresenter().runAlert(alert).button;
    });
}

}  // namespace vltest
