#pragma once

// The user defaults as a bindable controller: `values.<key>` reads the key's current value
// (user domain, then registered), writing it stores the value, and observing it fires after
// every write or removal of the key, whoever made it.

#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"

#include <map>

namespace platform {

class UserDefaultsController;

class DefaultsValuesProxy final : public Object {
    VQ_OBJECT(DefaultsValuesProxy, Object, ClassDescriptor)
public:
    DefaultsValuesProxy() = default;
    explicit DefaultsValuesProxy(UserDefaults *defaults) : m_defaults(defaults) {}

    Value valueForKey(const QString &key) const override;
    // nil removes the key (bringing back the registered value).
    void setValueForKey(const Value &value, const QString &key) override;

protected:
    void observationStarted(const QString &key) override;
    void observationEnded(const QString &key) override;

private:
    void announce(const QString &key);

    UserDefaults *m_defaults = nullptr;
    std::map<QString, UserDefaults::Observation> m_observations;
    // Each observed key's last announced value, answered as the old value during its announcement.
    std::map<QString, Value> m_last;
    std::map<QString, Value> m_announcing;
};

class UserDefaultsController : public Object {
    VQ_OBJECT(UserDefaultsController, Object, ClassDescriptor)
public:
    UserDefaultsController() : UserDefaultsController(&UserDefaults::standard()) {}
    explicit UserDefaultsController(UserDefaults *defaults);

    // The controller over UserDefaults::standard(); a new one when the standard instance changed
    // (a test's fresh home).
    static std::shared_ptr<UserDefaultsController> shared();

    UserDefaults &defaults() const { return *m_defaults; }
    std::shared_ptr<DefaultsValuesProxy> values() const { return m_values; }

    static void declareKeys(KeyTable<UserDefaultsController> &keys);

private:
    UserDefaults *m_defaults;
    std::shared_ptr<DefaultsValuesProxy> m_values;
};

}  // namespace platform
