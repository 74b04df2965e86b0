#pragma once

// Test hooks of the pasteboard layer.

class QObject;

namespace platform {

// The source that synthetic drop events (sent by the program itself, not delivered by the
// window system) report, since Qt gives them none. Null: none. A drop the window system
// delivers always reports Qt's own answer.
void setDragSourceForSyntheticDrops(QObject *source);

}  // namespace platform
