/*
 * Drives platform::HttpClient against a loopback web service and checks the outcome, body and
 * network error that come back. A test first registers routes on the fixture's service, then calls
 * the client, and where the request itself matters reads back what the service recorded. Calls
 * that have to be interrupted run on a second thread, because get() blocks; the test waits until
 * the service holds the request before it cancels or shuts down. The log test uses the captured
 * log in place of the returned response.
 */
#include "platform/services/HttpClient.h"
#include "support/LogCapture.h"
#include "support/LoopbackWebService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using platform::HttpClient;
using platform::HttpResponse;
using vltest::LoopbackAnswer;
using vltest::LoopbackWebService;
using vltest::pathIs;

namespace {

// Polls cond on the calling thread and gives up after about 20 seconds, so a request that never
// arrives fails the test instead of hanging it. The condition is tested before the clock, so one
// that already holds returns true at once. It runs many times and should have no side effects.
template <typename F>
bool eventually(F cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// GoogleTest builds a new fixture for each test, so routes, recorded requests and a shut-down
// client do not carry over. The client is declared after the service and is therefore destroyed
// first, while the service still exists.
class HttpClientTest : public ::testing::Test {
protected:
    // Takes bytes that are already percent-encoded. StrictMode turns a malformed escape into an
    // invalid URL instead of quietly correcting it, so a typing slip in a test shows up.
    QUrl url(const QByteArray &pathAndQuery) const
    {
        return QUrl::fromEncoded("http://" + service.authority().toLatin1() + pathAndQuery, QUrl::StrictMode);
    }
    LoopbackAnswer answer(const QByteArray &body, int status = 200)
    {
        LoopbackAnswer a;
        a.status = status;
        a.body = body;
        return a;
    }
    LoopbackWebService service;
    HttpClient client;
};

TEST_F(HttpClientTest, GetAndPostCarryTheirRequestAndAnswer)
{
    service.route(pathIs("/a"), answer("<x/>"));
    service.route(pathIs("/missing"), answer("<html>gone</html>", 404));
    // The encoded plus signs must reach the service byte for byte, as the target check below
    // shows. A bare + in a query could be read as a space, and the parameter would then no longer
    // be "C++".
    const HttpResponse ok = client.get(url("/a?SubscriptionId=S&x=C%2B%2B"));
    EXPECT_EQ(ok.outcome, HttpResponse::Finished);
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.body, "<x/>");

    // An error status still hands over the body, as answers are read whatever their status.
    const HttpResponse missing = client.get(url("/missing"));
    EXPECT_EQ(missing.outcome, HttpResponse::Finished);
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "<html>gone</html>");

    client.post(url("/form"), "application/x-www-form-urlencoded", "sdp-sai-asin=9780306406157");
    const auto requests = service.requests();
    // An ASSERT, because the checks below index up to 2. Index 1 is the 404 request, so the POST
    // is the third.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a?SubscriptionId=S&x=C%2B%2B");
    EXPECT_EQ(requests[0].parameters.value("x"), "C++");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[2].body, "sdp-sai-asin=9780306406157");
    EXPECT_EQ(requests[2].parameters.value("sdp-sai-asin"), "9780306406157");
}

TEST_F(HttpClientTest, ContentEncodingIsInflatedAndRawGzipLeftAsItCame)
{
    const QByteArray xml = "<ItemLookupResponse/>";
    LoopbackAnswer encoded = answer(xml);
    encoded.compression = LoopbackAnswer::GzipContentEncoding;
    LoopbackAnswer raw = answer(xml);
    raw.compression = LoopbackAnswer::GzipBody;
    service.route(pathIs("/encoded"), encoded);
    service.route(pathIs("/raw"), raw);
    EXPECT_EQ(client.get(url("/encoded")).body, xml);
    const QByteArray rawBody = client.get(url("/raw")).body;
    EXPECT_EQ(rawBody, LoopbackWebService::gzip(xml));
    // These two bytes open every gzip stream, so the body is known to be gzip without relying on
    // the helper used in the comparison above.
    EXPECT_TRUE(rawBody.startsWith("\x1f\x8b"));
}

TEST_F(HttpClientTest, BodiesPastTheCapAbortTheReply)
{
    service.route(pathIs("/big"), answer(QByteArray(9 * 1024 * 1024, 'x')));
    service.route(pathIs("/small"), answer(QByteArray(5000, 'y')));
    // A compressed answer is counted after Qt inflates it.
    LoopbackAnswer bomb = answer(QByteArray(12 * 1024 * 1024, '\0'));
    // Twelve MiB of one repeated byte deflate to a few kilobytes, which gives the answer its
    // extreme inflation ratio.
    bomb.compression = LoopbackAnswer::GzipContentEncoding;
    service.route(pathIs("/bomb"), bomb);
    struct Row {
        const char *path;
        qint64 cap;
        HttpResponse::Outcome expected;
    };
    // The cap is inclusive: 5000 bytes pass under a cap of 5000 and fail under 4999. The 9 MiB
    // body exceeds its 8 MiB cap by a whole MiB.
    const Row rows[] = {
        {"/big", 8 * 1024 * 1024, HttpResponse::TooLarge},
        {"/small", 4999, HttpResponse::TooLarge},
        {"/small", 5000, HttpResponse::Finished},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const HttpResponse r = client.get(url(row.path), row.cap);
        EXPECT_EQ(r.outcome, row.expected);
        // Holds for aborted replies too: whatever part of the body is handed over must not exceed
        // the cap.
        EXPECT_LE(r.body.size(), row.cap);
    }
    // Qt gives up on the bomb by its inflation ratio before the cap is reached.
    const HttpResponse r = client.get(url("/bomb"));
    EXPECT_NE(r.outcome, HttpResponse::Finished);
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(HttpClientTest, OnlyWebAddressesAreFetchedAlsoAfterARedirect)
{
    LoopbackAnswer toFile = answer("");
    toFile.status = 302;
    toFile.location = "file:///etc/passwd";
    service.route(pathIs("/to-file"), toFile);
    LoopbackAnswer toWeb = answer("");
    toWeb.status = 302;
    toWeb.location = "http://" + service.authority().toLatin1() + "/target";
    service.route(pathIs("/to-web"), toWeb);
    service.route(pathIs("/target"), answer("arrived"));

    EXPECT_EQ(client.get(QUrl("file:///etc/passwd")).outcome, HttpResponse::Refused);
    EXPECT_EQ(client.get(QUrl("ftp://127.0.0.1/x")).outcome, HttpResponse::Refused);
    // The first hop is a plain web address, so a check of the starting URL alone would let this
    // through. Only "not Finished" is asked, which leaves open how the redirect is stopped.
    const HttpResponse viaRedirect = client.get(url("/to-file"));
    EXPECT_NE(viaRedirect.outcome, HttpResponse::Finished);
    EXPECT_FALSE(viaRedirect.body.contains("root"));
    // The counterpart to the case above: redirects are followed as such, so it is the target's
    // scheme that made the other one fail.
    const HttpResponse followed = client.get(url("/to-web"));
    EXPECT_TRUE(followed.isSuccess());
    EXPECT_EQ(followed.body, "arrived");
}

TEST_F(HttpClientTest, RefusedTimedOutAndTruncatedRequestsFail)
{
    LoopbackAnswer held = answer("late");
    held.hold = true;
    service.route(pathIs("/held"), held);
    LoopbackAnswer cut = answer(QByteArray(4000, 'z'));
    cut.truncate = true;
    service.route(pathIs("/cut"), cut);

    // No server answers at this address. The outcome is Failed, not Refused, which the client
    // keeps for schemes it will not fetch.
    const HttpResponse refused =
        client.get(QUrl::fromEncoded("http://" + LoopbackWebService::closedAuthority().toLatin1() + "/x"));
    EXPECT_EQ(refused.outcome, HttpResponse::Failed);
    EXPECT_NE(refused.networkError, 0);

    const HttpResponse truncated = client.get(url("/cut"));
    EXPECT_NE(truncated.networkError, 0);

    // Set only now, so that the two requests above run under the default limit. The route holds
    // its answer, so only the timeout ends this call.
    client.setTimeoutMilliseconds(200);
    const HttpResponse timedOut = client.get(url("/held"));
    EXPECT_NE(timedOut.outcome, HttpResponse::Finished);
    EXPECT_NE(timedOut.networkError, 0);
    EXPECT_EQ(client.timeoutMilliseconds(), 200);
    // A new client still has the default, so the 200 set above belongs to one object and is not
    // shared.
    EXPECT_EQ(HttpClient().timeoutMilliseconds(), 60000);
}

TEST_F(HttpClientTest, CancellingAbortsTheRequestInFlightAndLaterOnes)
{
    LoopbackAnswer held = answer("late");
    held.hold = true;
    service.route(pathIs("/held"), held);
    auto cancellation = std::make_shared<platform::HttpCancellation>();
    // The lambda borrows the test's locals by reference. The future from std::async waits for its
    // task when destroyed, so even a failed ASSERT below does not leave the thread using dead
    // locals.
    auto pending = std::async(std::launch::async, [&] { return client.get(url("/held"), 1024, cancellation); });
    // Without this wait the cancel could come before the request was sent, and the test would not
    // exercise a request in flight.
    ASSERT_TRUE(eventually([&] { return service.heldCount() == 1; }));
    cancellation->cancel();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(pending.get().outcome, HttpResponse::Cancelled);
    EXPECT_EQ(client.requestsInFlight(), 0);
    // A used cancellation stays cancelled: this call ends without reaching the service, so the
    // request count stays at 1.
    EXPECT_EQ(client.get(url("/held"), 1024, cancellation).outcome, HttpResponse::Cancelled);
    EXPECT_EQ(service.requestCount(), 1);
}

TEST_F(HttpClientTest, ShutDownAbortsWhatIsInFlightAndRefusesTheRest)
{
    LoopbackAnswer held = answer("late");
    held.hold = true;
    service.route(pathIs("/held"), held);
    auto pending = std::async(std::launch::async, [&] { return client.get(url("/held")); });
    ASSERT_TRUE(eventually([&] { return service.heldCount() == 1; }));
    client.shutDown();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(pending.get().outcome, HttpResponse::ShutDown);
    // No cancellation is passed here; the client itself turns the call away, again before anything
    // reaches the service.
    EXPECT_EQ(client.get(url("/held")).outcome, HttpResponse::ShutDown);
    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_EQ(client.requestsInFlight(), 0);
}

TEST_F(HttpClientTest, FailuresAreLoggedWithoutTheAddress)
{
    service.route(pathIs("/onca/xml"), answer("<html>oops</html>", 500));
    // Cleared just before the two calls, so that the two lines expected below are theirs: one for
    // the error status, one for the failed connection.
    vltest::clearCapturedLog();
    client.get(url("/onca/xml?SubscriptionId=SECRET0123456789ABCD&AssociateTag=tag-us"));
    client.get(QUrl::fromEncoded("http://" + LoopbackWebService::closedAuthority().toLatin1() +
                                 "/onca/xml?SubscriptionId=SECRET0123456789ABCD"));
    const QStringList lines = vltest::capturedLog();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("status 500")) << lines[0].toStdString();
    // Query, host and path are looked for separately, since a line could leak one part without the
    // others.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
        EXPECT_FALSE(line.contains("127.0.0.1")) << line.toStdString();
        EXPECT_FALSE(line.contains("onca")) << line.toStdString();
    }
}

}  // namespace
