#pragma once

// Undo registration off for a scope, on again at every exit (exceptions included). Reading
// stored data (the library file, the loan calendar) registers no undo.

#include "platform/foundation/UndoManager.h"

class UndoRegistrationOff {
public:
    explicit UndoRegistrationOff(platform::UndoManager *manager) : m_manager(manager)
    {
        if (m_manager)
            m_manager->disableUndoRegistration();
    }
    ~UndoRegistrationOff()
    {
        if (m_manager)
            m_manager->enableUndoRegistration();
    }
    UndoRegistrationOff(const UndoRegistrationOff &) = delete;
    UndoRegistrationOff &operator=(const UndoRegistrationOff &) = delete;

private:
    platform::UndoManager *m_manager;
};
