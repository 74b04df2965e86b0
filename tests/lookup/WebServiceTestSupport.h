#pragma once

// The lookup tests that speak to the loopback web service: every shop host aimed at it, each
// country with its own associate tag ("tag-" + country code), answers from tests/fixtures/lookup.

#include "LookupTestSupport.h"
#include "support/LoopbackWebService.h"

#include <gtest/gtest.h>

namespace lookuptest {

inline const QString kTestSubscriptionId = QStringLiteral("VLTESTSUBSCRIPTION01");

// A fixture file of tests/fixtures/lookup.
QByteArray lookupFixture(const QString &name);
// A real JPEG picture of more than 600 bytes, and a picture of 600 bytes or less.
QByteArray bigPicture();
QByteArray tinyPicture();

class WebServiceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An answer with the fixture's body, "@HOST@" replaced by the service's authority.
    vltest::LoopbackAnswer fixtureAnswer(const QString &name, int status = 200) const;
    // Routes for the pictures the fixtures name (big.jpg, tiny.jpg, a missing one, ...).
    void serveCovers();
    // Web-service requests of one country (by associate tag), or of all when empty.
    std::vector<vltest::RecordedRequest> serviceRequests(const QString &country = QString()) const;
    std::vector<vltest::RecordedRequest> requestsTo(const QByteArray &path) const;
    // Runs one server of the country on this thread, as a worker would, and answers its results.
    std::vector<platform::Dictionary> runServer(const QString &country,
                                                const std::shared_ptr<LIFetchSpecification> &spec,
                                                std::shared_ptr<LIResultsList> results = {});
    // Answers every web-service request of the country with the fixture.
    void answerCountry(const QString &country, const vltest::LoopbackAnswer &answer, int times = 0);

    std::unique_ptr<vltest::LoopbackWebService> service;
    std::shared_ptr<FakeCountrySources> sources;
};

vltest::LoopbackWebService::Match isServiceRequestOf(const QString &country);

}  // namespace lookuptest
