/*
 * Shortens a list of names for display through a shared string helper, while editing hands over
 * the full string and stores it back unchanged.
 */
#include "views/VQNameEtAlFormatter.h"

#include "model/NSString-VQExtensions.h"
#include "platform/foundation/Exception.h"

VQ_DEFINE_CLASS(VQNameEtAlFormatter)

QString VQNameEtAlFormatter::stringForObjectValue(const platform::Value &value) const
{
    VQ_ASSERT(value.isString(), "program error");
    return nameOrNamesWithEtAlAddedFromNames(value.string());
}

QString VQNameEtAlFormatter::editingStringForObjectValue(const platform::Value &value) const
{
    // Unlike display, editing tolerates a value that is not a string and gives an empty text.
    return value.isString() ? value.string() : QString();
}

platform::FormatterResult VQNameEtAlFormatter::getObjectValue(const QString &string) const
{
    return platform::FormatterResult::success(platform::Value(QString(string)));
}
