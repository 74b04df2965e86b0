#include "model/NSObject-KVOExtensions.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/StringFunctions.h"
#include "platform/foundation/StringTable.h"

using platform::Value;

QString humanReadableNameForKey(const platform::ClassDescriptor &cls, const QString &key)
{
    if (const auto *naming = dynamic_cast<const VQKeyNamingClass *>(&cls))
        return naming->humanReadableNameForKey(key);
    return {};
}

bool prepareToSetValue(platform::Object &receiver, const Value &value, const QString &key,
                       platform::UndoManager *undoManager)
{
    return prepareToSetValue(receiver, value, key, receiver.valueForKey(key), undoManager);
}

bool prepareToSetValue(platform::Object &receiver, const Value &value, const QString &key, const Value &oldValue,
                       platform::UndoManager *undoManager)
{
    if (oldValue.type() == Value::Type::NotApplicable || oldValue.type() == Value::Type::NoSelection)
        return false;
    if (oldValue.isEmpty() && value.isEmpty())
        return false;
    if (!oldValue.isNil() && oldValue.isEqual(value))
        return false;
    if (!undoManager)
        return true;

    // The action owns its target, as the platform's invocations retain theirs; an object that
    // is not shared-owned cannot be kept and is reached by address.
    std::shared_ptr<platform::Object> owned = receiver.weak_from_this().lock();
    platform::Object *target = &receiver;
    undoManager->registerUndo(owned, [target, oldValue, key] { target->setValueForKey(oldValue, key); });

    const QString name = humanReadableNameForKey(receiver.classObject(), key);
    if (!name.isNull())
        undoManager->setActionName(platform::format(platform::localizedString(QStringLiteral("Change %@")),
                                                    {platform::capitalizedString(name)}));
    return true;
}
