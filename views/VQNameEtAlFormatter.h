#pragma once

#include "platform/appkit/Formatter.h"

// Names held as one string with a line feed between them: shown as the first name, marked as the
// first of several when there are more; edited as all of them, one per line.
class VQNameEtAlFormatter : public platform::Formatter {
    VQ_OBJECT(VQNameEtAlFormatter, platform::Formatter, platform::ClassDescriptor)
public:
    // The value must be a string: anything else is a program error (an internal inconsistency).
    // Callers turn nil and the selection markers into placeholders before they get here.
    QString stringForObjectValue(const platform::Value &value) const override;
    QString editingStringForObjectValue(const platform::Value &value) const override;
    platform::FormatterResult getObjectValue(const QString &string) const override;
};
