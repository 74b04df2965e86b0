#pragma once

// Notifications the application object posts for the detail views.

#include <QString>

// Posted on the default centre for every press and release of a modifier key (Qt has no
// flags-changed event). The user info holds the event's modifier flags under the event key, as
// an integer of Qt::KeyboardModifiers; without it, receivers ask the application.
inline const QString LIApplicationEventModifierFlagsChangedNotification =
    QStringLiteral("LIApplicationEventModifierFlagsChangedNotification");
inline const QString LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey =
    QStringLiteral("LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey");
