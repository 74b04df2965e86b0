#pragma once

// Synchronous HTTP for worker threads. One thread owns one QNetworkAccessManager; a worker posts
// its request there and blocks until the reply ends. Only http and https are spoken, before and
// after every redirect; bodies are capped (past the cap the reply is aborted); a stalled transfer
// ends after the timeout. Failures are logged by error code and status, never by URL: addresses
// may carry the subscription identifier.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Lets another thread end a request: cancel() aborts the request in flight that carries it, and
// every later request carrying it fails at once.
class HttpCancellation {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    friend class HttpClient;
    // Installs the abort of the request now in flight (empty: none); answers false when the
    // cancellation came first.
    bool setAbort(std::function<void()> abort);

    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::function<void()> m_abort;
};

struct HttpRequest {
    QByteArray method = "GET";  // GET or POST
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    std::shared_ptr<HttpCancellation> cancellation;
};

struct HttpResponse {
    enum Outcome {
        Finished,   // the server answered (any status); networkError may still be set
        Failed,     // no answer: refused, timed out, reset...
        Refused,    // a scheme other than http or https, at first or after a redirect
        TooLarge,   // the body passed the cap
        Cancelled,  // the request's cancellation ended it
        ShutDown,   // the client no longer sends
    };
    Outcome outcome = Failed;
    int networkError = 0;  // QNetworkReply::NetworkError
    int status = 0;        // HTTP status, 0 without an answer
    QByteArray body;       // what arrived (also for error statuses)

    bool isSuccess() const { return outcome == Finished && status >= 200 && status < 300; }
};

class HttpClient {
public:
    static constexpr int kDefaultTimeoutMilliseconds = 60000;

    HttpClient();
    // Shuts down and ends the network thread.
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The program's client, made at first use and never destroyed. It shuts down when the
    // application is about to quit.
    static HttpClient &shared();

    // Blocks until the reply ends. Never call on the client's own thread.
    HttpResponse send(const HttpRequest &request);
    HttpResponse get(const QUrl &url, qint64 maxBodyBytes = 8 * 1024 * 1024,
                     std::shared_ptr<HttpCancellation> cancellation = {});
    HttpResponse post(const QUrl &url, const QByteArray &contentType, const QByteArray &body,
                      std::shared_ptr<HttpCancellation> cancellation = {});

    // Aborts every request in flight; later ones fail at once. Any thread.
    void shutDown();
    bool isShutDown() const;
    // Requests sent and not yet ended.
    int requestsInFlight() const;

    // The transfer timeout (a stall this long ends the request); tests shorten it.
    void setTimeoutMilliseconds(int milliseconds);
    int timeoutMilliseconds() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace platform
