#pragma once

// Window texts from a string table named after the window's resource: every text a user reads
// (menus and their items, window titles, tooltips, group titles, combo-box items, button texts,
// labels, line-edit texts and placeholders, tab texts) is replaced by its entry, and kept when
// the table has none. A widget whose dynamic property "shouldLocalize" is false is skipped with
// everything inside it; buttons that show only an image are left alone.

#include "platform/foundation/StringTable.h"

#include <QString>

#include <memory>

class QObject;

namespace LIWindowLocalizer {

void localize(QObject *object, const platform::StringTable &table);
// The table of a resource in the current localization; null when there is none, or when the
// localization is English (the resources are written in English).
std::shared_ptr<const platform::StringTable> tableForResource(const QString &resourceName);
// Localizes every window resource after it is built.
void install();

}  // namespace LIWindowLocalizer
