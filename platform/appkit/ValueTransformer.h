#pragma once

// Value transformers: a forward function and, where allowed, a reverse one, registered by name
// so that bindings name them ("NSNegateBoolean", a class name of the views). Pure functions;
// the registry is process-wide and thread-safe.

#include "platform/foundation/Value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

class ValueTransformer {
public:
    using Function = std::function<Value(const Value &)>;

    // Without a reverse function the transformer is one-way.
    explicit ValueTransformer(Function forward, Function reverse = {})
        : m_forward(std::move(forward)), m_reverse(std::move(reverse))
    {
    }
    virtual ~ValueTransformer() = default;

    virtual Value transformedValue(const Value &value) const { return m_forward ? m_forward(value) : value; }
    virtual bool allowsReverseTransformation() const { return bool(m_reverse); }
    // The value as it is when reversing is not allowed.
    virtual Value reverseTransformedValue(const Value &value) const { return m_reverse ? m_reverse(value) : value; }

    // Registering a name again replaces it. Built in: "NSNegateBoolean", "NSIsNil", "NSIsNotNil".
    static void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString &name);
    // nullptr for a name nobody registered.
    static std::shared_ptr<const ValueTransformer> valueTransformerForName(const QString &name);
    static QStringList valueTransformerNames();

private:
    Function m_forward;
    Function m_reverse;
};

}  // namespace platform
