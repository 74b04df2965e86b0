/*
 * Turns change notices from UserDefaults into will-change and did-change pairs for observers of a
 * key. The defaults report a write only after it has happened, so the proxy remembers each
 * observed key's last value and answers with it during the will-change. The controller hands out
 * one such proxy over the same defaults, which neither of them owns.
 */
#include "platform/appkit/UserDefaultsController.h"

namespace platform {

VQ_DEFINE_CLASS(DefaultsValuesProxy)
VQ_DEFINE_CLASS(UserDefaultsController)

Value DefaultsValuesProxy::valueForKey(const QString &key) const
{
    // An entry exists only while announce() sends the will-change; reads at other times go to the
    // defaults.
    auto it = m_announcing.find(key);
    if (it != m_announcing.end())
        return it->second;
    return m_defaults ? m_defaults->objectForKey(key) : Value();
}

void DefaultsValuesProxy::setValueForKey(const Value &value, const QString &key)
{
    if (!m_defaults)
        return;
    if (value.isNil())
        m_defaults->removeObjectForKey(key);
    else
        m_defaults->setObject(value, key);
}

void DefaultsValuesProxy::observationStarted(const QString &key)
{
    if (!m_defaults)
        return;
    // Recorded when observing starts, so that the first change has an old value to show.
    m_last[key] = m_defaults->objectForKey(key);
    m_observations[key] = m_defaults->observe(key, [this](const QString &changed) { announce(changed); });
}

void DefaultsValuesProxy::observationEnded(const QString &key)
{
    m_observations.erase(key);
    m_last.erase(key);
}

void DefaultsValuesProxy::announce(const QString &key)
{
    // The defaults tell after the write: the will-change reads the value from before it.
    m_announcing[key] = m_last[key];
    willChangeValueForKey(key);
    // Going from 1 to 2, the will-change reads 1; the entry must go before the did-change, or that
    // would read 1 too.
    m_announcing.erase(key);
    // Updated before observers hear of the change, so a write made by one of them starts from the
    // new value.
    m_last[key] = m_defaults->objectForKey(key);
    didChangeValueForKey(key);
}

UserDefaultsController::UserDefaultsController(UserDefaults *defaults)
    : m_defaults(defaults), m_values(std::make_shared<DefaultsValuesProxy>(defaults))
{
}

std::shared_ptr<UserDefaultsController> UserDefaultsController::shared()
{
    static std::shared_ptr<UserDefaultsController> *controller = new std::shared_ptr<UserDefaultsController>();
    UserDefaults *standard = &UserDefaults::standard();
    // Compares addresses; whoever still holds the earlier controller keeps it alive, bound to the
    // earlier defaults.
    if (!*controller || &(*controller)->defaults() != standard)
        *controller = std::make_shared<UserDefaultsController>(standard);
    return *controller;
}

void UserDefaultsController::declareKeys(KeyTable<UserDefaultsController> &keys)
{
    keys.getter("values", &UserDefaultsController::values);
}

}  // namespace platform
