/*
 * Keeps one process-wide manager pointer, null until setShared() installs one; setShared() returns
 * the previous pointer so that a caller can restore it.
 */
#include "platform/services/SyncService.h"

namespace platform {

namespace {

SyncManager *&installedManager()
{
    static SyncManager *manager = nullptr;
    return manager;
}

}  // namespace

SyncManager *SyncManager::shared()
{
    return installedManager();
}

SyncManager *SyncManager::setShared(SyncManager *manager)
{
    SyncManager *previous = installedManager();
    installedManager() = manager;
    return previous;
}

}  // namespace platform
