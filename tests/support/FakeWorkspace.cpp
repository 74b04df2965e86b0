/*
 * Installs itself as the shared workspace on construction; the destructor clears it only if still
 * the current one.
 */
#include "support/FakeWorkspace.h"

namespace vltest {

FakeWorkspace::FakeWorkspace()
{
    platform::Workspace::setShared(this);
}

FakeWorkspace::~FakeWorkspace()
{
    if (platform::Workspace::shared() == this)
        platform::Workspace::setShared(nullptr);
}

bool FakeWorkspace::openURL(const QUrl &url)
{
    opened.append(url);
    return answer;
}

}  // namespace vltest
