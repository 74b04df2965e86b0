#pragma once

// A workspace that records what it was asked to open and opens nothing. Install it with
// platform::Workspace::setShared for the test and remove it afterwards.

#include "platform/services/Workspace.h"

#include <QList>
#include <QUrl>

namespace vltest {

class FakeWorkspace : public platform::Workspace {
public:
    FakeWorkspace();
    ~FakeWorkspace() override;
    bool openURL(const QUrl &url) override;
    QList<QUrl> opened;
    bool answer = true;  // what openURL answers (false: no program took the address)
};

}  // namespace vltest
