/*
 * Gives the lookup tests a loopback web service and the data it answers with. SetUp starts the
 * service, then points the shop settings of each country at its authority, so a server run by
 * runServer sends its requests there. Tests route answers first, run a server, then read the
 * recorded requests back through the filters by country or path. The settings override, country
 * sources and request spacing are set through static calls and outlast a fixture object, so
 * TearDown resets them.
 */
#include "WebServiceTestSupport.h"

#include "platform/foundation/UserDefaults.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

namespace lookuptest {

using vltest::LoopbackAnswer;
using vltest::RecordedRequest;

// A missing file is a non-fatal failure: the test goes on with the empty array that readAll gives
// for an unopened file.
QByteArray lookupFixture(const QString &name)
{
    QFile file(QStringLiteral(VL_FIXTURES_DIR "/lookup/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

namespace {

// Random pixels compress badly, which keeps the 48-pixel picture large, while 2 by 2 pixels stay
// small. Seeding with the side length makes the pixels the same on each run.
QByteArray encodedPicture(int side, const char *format)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator noise(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, noise.generate() | 0xff000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

}  // namespace

QByteArray bigPicture()
{
    static const QByteArray bytes = encodedPicture(48, "JPG");
    return bytes;
}

QByteArray tinyPicture()
{
    static const QByteArray bytes = encodedPicture(2, "PNG");
    return bytes;
}

vltest::LoopbackWebService::Match isServiceRequestOf(const QString &country)
{
    // The country is captured by value because the predicate outlives this call once it is stored
    // in a route.
    return [country](const RecordedRequest &r) {
        return r.path == "/onca/xml" && (country.isEmpty() || r.parameters.value("AssociateTag") == "tag-" + country);
    };
}

void WebServiceFixture::SetUp()
{
    // The service comes first because the settings below copy its authority.
    service = std::make_unique<vltest::LoopbackWebService>();
    LIShopSettings s;
    for (const QString &cc : LIMediaServer::countryCodes())
        s.countries[cc] = LIShopCountrySettings{"tag-" + cc, "Shop " + cc.toUpper(), service->authority(),
                                                service->authority(), service->authority()};
    s.subscriptionIdentifier = kTestSubscriptionId;
    s.buyBoxHostname = service->authority();
    LIShopSettings::setOverride(s);
    LIAmazonMediaServer::setWebServiceHandler({});
    platform::UserDefaults::standard().setObject(platform::Value("us"), QStringLiteral("ImportCountryCode"));
    sources = std::make_shared<FakeCountrySources>();
    LIMediaServer::setCountrySources(sources);
    LIAmazonMediaServer::resetRequestSpacing();
    LIAmazonMediaServer::setRequestSpacingInterval(0);
}

void WebServiceFixture::TearDown()
{
    service.reset();
    LIShopSettings::setOverride(std::nullopt);
    LIMediaServer::setCountrySources(nullptr);
    LIAmazonMediaServer::resetRequestSpacing();
}

// Reads the service's authority, so it works only between SetUp and TearDown.
LoopbackAnswer WebServiceFixture::fixtureAnswer(const QString &name, int status) const
{
    LoopbackAnswer a;
    a.status = status;
    a.body = lookupFixture(name).replace("@HOST@", service->authority().toLatin1());
    return a;
}

void WebServiceFixture::serveCovers()
{
    LoopbackAnswer big;
    big.contentType = "image/jpeg";
    big.body = bigPicture();
    LoopbackAnswer tiny = big;
    tiny.contentType = "image/png";
    tiny.body = tinyPicture();
    // The paths end in .jpg even where a PNG is served, so the content type and not the name tells
    // the format.
    for (const char *path : {"/covers/big.jpg", "/covers/movie-large.jpg", "/covers/first.jpg", "/covers/second.jpg"})
        service->route(vltest::pathIs(path), big);
    for (const char *path : {"/covers/tiny.jpg", "/covers/movie-small.jpg", "/covers/movie-medium.jpg"})
        service->route(vltest::pathIs(path), tiny);
}

std::vector<RecordedRequest> WebServiceFixture::serviceRequests(const QString &country) const
{
    std::vector<RecordedRequest> out;
    const auto match = isServiceRequestOf(country);
    for (const RecordedRequest &r : service->requests())
        if (match(r))
            out.push_back(r);
    return out;
}

std::vector<RecordedRequest> WebServiceFixture::requestsTo(const QByteArray &path) const
{
    std::vector<RecordedRequest> out;
    for (const RecordedRequest &r : service->requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

std::vector<platform::Dictionary> WebServiceFixture::runServer(const QString &country,
                                                               const std::shared_ptr<LIFetchSpecification> &spec,
                                                               std::shared_ptr<LIResultsList> results)
{
    // A caller passes its own list to keep hold of it during or after the run; otherwise a fresh
    // one is used.
    if (!results)
        results = std::make_shared<LIResultsList>();
    std::shared_ptr<LIMediaServer> server = LIMediaServer::mediaServerClassForCountryCode(country)->makeServer();
    server->fetch(spec, results);
    return *results;
}

void WebServiceFixture::answerCountry(const QString &country, const LoopbackAnswer &answer, int times)
{
    service->route(isServiceRequestOf(country), answer, times);
}

}  // namespace lookuptest
