#pragma once

// Notifications the application object posts.

#include <QString>

// Posted on the default centre for every press and release of a modifier key (Qt has no
// flags-changed event), by the application object. The user info holds, under the event key, a
// dictionary describing the key event: "type" ("keyDown" or "keyUp"), "key" (the Qt key code),
// "modifierFlags" (the Qt::KeyboardModifiers held once the event has happened) and "timestamp"
// (milliseconds). Without it, receivers ask the application.
inline const QString LIApplicationEventModifierFlagsChangedNotification =
    QStringLiteral("LIApplicationEventModifierFlagsChangedNotification");
inline const QString LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey =
    QStringLiteral("LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey");
