// Touches the foundation's value, object and run-loop code so that their objects are linked.
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

int main()
{
    platform::Value v(QStringLiteral("x"));
    return v.isEqual(platform::Value(QStringLiteral("x"))) && !platform::UserDefaults::standard().boolForKey("x") ? 0
                                                                                                                  : 1;
}
