/*
 * Keeps one process-wide table of transformers by name, filled with the built-in ones when first
 * used. Each access takes the table's mutex, and lookups hand out shared pointers, so a
 * transformer stays valid for its holder after its name is replaced or removed.
 */
#include "platform/appkit/ValueTransformer.h"

#include <QHash>

#include <mutex>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const ValueTransformer>> transformers;

    Registry()
    {
        // Negation is its own reverse, so the same function serves both ways; the nil tests below
        // lose the value and get no reverse.
        auto negate = [](const Value &v) { return Value(!v.toBool()); };
        transformers.insert(QStringLiteral("NSNegateBoolean"), std::make_shared<ValueTransformer>(negate, negate));
        transformers.insert(QStringLiteral("NSIsNil"),
                            std::make_shared<ValueTransformer>([](const Value &v) { return Value(v.isNilOrNull()); }));
        transformers.insert(QStringLiteral("NSIsNotNil"),
                            std::make_shared<ValueTransformer>([](const Value &v) { return Value(!v.isNilOrNull()); }));
    }
};

// Never destroyed: bindings may look names up during teardown.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

}  // namespace

void ValueTransformer::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // A null transformer removes the name, built-in ones included.
    if (transformer)
        r.transformers.insert(name, std::move(transformer));
    else
        r.transformers.remove(name);
}

std::shared_ptr<const ValueTransformer> ValueTransformer::valueTransformerForName(const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // An unknown name gives the default value, a null pointer, and adds no entry.
    return r.transformers.value(name);
}

QStringList ValueTransformer::valueTransformerNames()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    QStringList names = r.transformers.keys();
    // QHash keeps no order, so sorting makes the list the same each time.
    names.sort();
    return names;
}

}  // namespace platform
