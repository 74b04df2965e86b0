#pragma once

// Base of every model and controller object. Placeholder form: identity equality and a
// description; key-value coding and observing are added here.

#include <QString>

#include <memory>

namespace platform {

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    virtual bool isEqual(const Object &other) const { return this == &other; }
    virtual size_t hash() const { return std::hash<const void *>()(this); }
    virtual QString description() const;
};

}  // namespace platform
