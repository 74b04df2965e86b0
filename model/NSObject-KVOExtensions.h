#pragma once

// The generic preparation of an undoable attribute change, shared by items, loans and shelves.

#include "platform/foundation/Object.h"
#include "platform/foundation/UndoManager.h"

#include <QString>

// Class objects that name their keys for people mix this in; every other class answers no name.
class VQKeyNamingClass {
public:
    virtual ~VQKeyNamingClass() = default;
    // The display name of key, or a null QString.
    virtual QString humanReadableNameForKey(const QString &key) const { return {}; }
};

// The display name of key for objects of cls: a null QString unless cls names its keys.
QString humanReadableNameForKey(const platform::ClassDescriptor &cls, const QString &key);

// Answers whether the change must be made; when it must, the inverse (setValueForKey with the old
// value) is already registered on undoManager and the action is named "Change <Name>".
bool prepareToSetValue(platform::Object &receiver, const platform::Value &value, const QString &key,
                       platform::UndoManager *undoManager);
bool prepareToSetValue(platform::Object &receiver, const platform::Value &value, const QString &key,
                       const platform::Value &oldValue, platform::UndoManager *undoManager);
