#pragma once

// A mail delivery that records what it was given and sends nothing; installed while it lives.

#include "platform/services/MailDelivery.h"

#include <vector>

namespace vltest {

class FakeMailDelivery : public platform::MailDelivery {
public:
    FakeMailDelivery() : m_previous(platform::MailDelivery::setShared(this)) {}
    ~FakeMailDelivery() override { platform::MailDelivery::setShared(m_previous); }
    bool deliver(const platform::MailMessage &message) override
    {
        sent.push_back(message);
        return succeeds;
    }
    std::vector<platform::MailMessage> sent;
    bool succeeds = true;

private:
    platform::MailDelivery *m_previous;
};

}  // namespace vltest
