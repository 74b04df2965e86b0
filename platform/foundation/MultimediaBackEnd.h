#pragma once

namespace platform {

// Whether Qt Multimedia has a back end to load. Without one, Qt ends the process at the first
// use of anything multimedia (devices, sound effects, cameras), so every user of it asks here
// first and treats a missing back end as missing hardware. Answered once per process: Qt too
// chooses its back end once. Needs the application object (it reads the plug-in paths).
bool multimediaBackEndIsInstalled();

}  // namespace platform
