/*
 * Sends web requests for callers that block until the answer is in, while the Qt network objects
 * live on one thread owned by the client. send checks the request, posts an Exchange to that
 * thread and waits on its promise; start issues it, the reply's signals collect the body, and
 * finish settles the response and wakes the caller. Cancellation, shutdown and a body that
 * outgrows its cap on arrival go through abort, which records the reason and leaves the reply's
 * finished signal to reach finish. One mutex guards the shutdown flag and the set of requests in
 * flight.
 */
#include "platform/services/HttpClient.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <future>
#include <set>

namespace platform {

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Qt hands a queued call to another thread in code that ThreadSanitizer does not see, so every
// hand-over here also passes one mutex: taken around the posting, and first thing on arrival.
std::mutex &handOffMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

// Answers false when the call could not be queued; fn is then never run, so a caller must not wait
// for it.
template <class F>
bool postTo(QObject *context, F fn)
{
    std::lock_guard<std::mutex> lock(handOffMutex());
    return QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn)]() mutable {
            {
                // Released again before fn runs, so that fn can itself post without locking this
                // mutex twice.
                std::lock_guard<std::mutex> arrived(handOffMutex());
            }
            fn();
        },
        Qt::QueuedConnection);
}

// Runs fn on the context's thread and waits for it.
template <class F>
void runOn(QObject *context, F fn)
{
    // The posted call refers to these locals, which is sound only because this function waits for
    // it. Calling it from the context's own thread would wait for ever, since that thread could
    // not reach the queued call.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    if (postTo(context, [&] {
            fn();
            done.set_value();
        }))
        finished.wait();
}

// No error, or one that only restates an HTTP error status.
bool isStatusError(QNetworkReply::NetworkError e)
{
    return e == QNetworkReply::NoError ||
        (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::ContentGoneError) ||
        (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::ServiceUnavailableError) ||
        e == QNetworkReply::UnknownServerError;
}

// One request on the network thread. Touched there only, apart from the promise.
struct Exchange {
    HttpRequest request;
    // The body grows here as data arrives; finish clears it for every outcome but Finished.
    HttpResponse response;
    std::promise<HttpResponse> done;
    QNetworkReply *reply = nullptr;
    // Means something only while aborting is set; finish then reports it in place of an outcome
    // worked out from the reply.
    HttpResponse::Outcome abortReason = HttpResponse::Finished;
    bool aborting = false;
    bool finished = false;
};

}  // namespace

void HttpCancellation::cancel()
{
    std::function<void()> abort;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled.store(true);
        // Taken out under the lock but called after it, so the callback may come back to this
        // object without deadlock. A second cancel finds nothing left to call.
        abort = std::move(m_abort);
        m_abort = nullptr;
    }
    if (abort)
        abort();
}

// Answers false when cancel came first, and the caller must then abort by itself. The shared lock
// means a cancel either finds the callback or is seen here, so none is lost between the two.
bool HttpCancellation::setAbort(std::function<void()> abort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled.load())
        return false;
    m_abort = std::move(abort);
    return true;
}

struct HttpClient::Impl {
    QThread thread;
    QObject *context = nullptr;                // lives on the thread
    QNetworkAccessManager *manager = nullptr;  // made and used on the thread
    mutable std::mutex mutex;
    bool shutDown = false;
    std::set<Exchange *> inFlight;  // guarded by mutex; the exchanges live on the thread
    std::atomic<int> timeout{HttpClient::kDefaultTimeoutMilliseconds};

    // Network thread.
    void start(const std::shared_ptr<Exchange> &x);
    void abort(Exchange *x, HttpResponse::Outcome reason);
    void finish(const std::shared_ptr<Exchange> &x);
    void abortEverything();
};

void HttpClient::Impl::abort(Exchange *x, HttpResponse::Outcome reason)
{
    // The first reason wins: a request stopped as TooLarge keeps that outcome when a shutdown
    // follows before it finishes.
    if (!x->reply || x->finished || x->aborting)
        return;
    x->aborting = true;
    x->abortReason = reason;
    x->reply->abort();
}

void HttpClient::Impl::abortEverything()
{
    // Works on a copy made under the lock, because an abort can run finish at once, and finish
    // locks the same mutex and erases from the set.
    std::vector<Exchange *> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        all.assign(inFlight.begin(), inFlight.end());
    }
    for (Exchange *x : all)
        abort(x, HttpResponse::ShutDown);
}

void HttpClient::Impl::finish(const std::shared_ptr<Exchange> &x)
{
    if (x->finished)
        return;
    x->finished = true;
    QNetworkReply *reply = x->reply;
    HttpResponse &r = x->response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.status = status.isValid() ? status.toInt() : 0;
    r.networkError = int(reply->error());
    if (x->aborting) {
        r.outcome = x->abortReason;
        r.body.clear();
    } else {
        // Counts what readyRead left unread. With a cap of 100 bytes, 60 collected and 40 waiting
        // pass, while 41 waiting make 101 and the answer is TooLarge.
        if (r.body.size() + reply->bytesAvailable() > x->request.maxBodyBytes) {
            r.outcome = HttpResponse::TooLarge;
            r.body.clear();
        } else {
            r.body += reply->readAll();
            // A server that answered: its body counts whatever the status says. Errors that are
            // not an HTTP status (a refused redirect, an inflation Qt gave up on) count as none.
            r.outcome = r.status > 0 && isStatusError(reply->error()) ? HttpResponse::Finished : HttpResponse::Failed;
            if (r.outcome == HttpResponse::Failed)
                r.body.clear();
        }
    }
    // A 404 is logged as well: its outcome is Finished with the body kept, but its network error
    // is not 0.
    if (r.outcome != HttpResponse::Finished || r.networkError != 0)
        log(QStringLiteral("HTTP %@ ended without success: outcome %d, network error %d, status %d"),
            {Value(QString::fromLatin1(x->request.method)), Value(int(r.outcome)), Value(r.networkError),
             Value(r.status)});
    if (x->request.cancellation)
        x->request.cancellation->setAbort(nullptr);
    {
        // Taken out before the promise is set, so requestsInFlight no longer counts this request
        // once send has returned.
        std::lock_guard<std::mutex> lock(mutex);
        inFlight.erase(x.get());
    }
    // Drops the finished connection, which holds a shared pointer to the exchange. The reply is
    // deleted later, not here, because finish runs inside one of its signals.
    reply->disconnect();
    reply->deleteLater();
    x->reply = nullptr;
    x->done.set_value(r);
}

void HttpClient::Impl::start(const std::shared_ptr<Exchange> &x)
{
    {
        // Checked again here because a shutdown may have come after send looked. The promise must
        // still be set, or send would wait for ever.
        std::lock_guard<std::mutex> lock(mutex);
        if (shutDown || !manager) {
            x->response.outcome = HttpResponse::ShutDown;
            x->done.set_value(x->response);
            return;
        }
    }
    const HttpRequest &rq = x->request;
    QNetworkRequest request(rq.url);
    // Redirects from https to http are refused, and a sixth redirect fails; finish reports either
    // as Failed, as neither is an HTTP status error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, int(QNetworkRequest::NoLessSafeRedirectPolicy));
    request.setMaximumRedirectsAllowed(5);
    // A timeout is Qt's own abort, so aborting stays unset and finish reports Failed, not
    // Cancelled.
    request.setTransferTimeout(timeout.load());
    // Qt inflates Content-Encoding itself; its bomb check starts at the cap.
    request.setDecompressedSafetyCheckThreshold(rq.maxBodyBytes);
    for (const auto &[name, value] : rq.headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply =
        rq.method == "POST" ? manager->post(request, rq.body) : manager->sendCustomRequest(request, rq.method, rq.body);
    x->reply = reply;
    {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight.insert(x.get());
    }
    Exchange *raw = x.get();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, raw](const QUrl &to) {
        if (!isWebScheme(to))
            abort(raw, HttpResponse::Refused);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, raw] {
        if (raw->aborting || raw->finished)
            return;
        // Counted as it arrives, so that an endless body never fills memory.
        if (raw->response.body.size() + raw->reply->bytesAvailable() > raw->request.maxBodyBytes) {
            abort(raw, HttpResponse::TooLarge);
            return;
        }
        raw->response.body += raw->reply->readAll();
    });
    // This copy of the shared pointer keeps the exchange alive until finish disconnects, which is
    // why the handlers above can use the raw one.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, x] { finish(x); });
    if (rq.cancellation) {
        QObject *ctx = context;
        // cancel may be called on another thread, so the abort is posted to this one. The weak
        // pointer turns it into nothing if the exchange has ended by the time it arrives.
        const bool live = rq.cancellation->setAbort([this, ctx, raw, keep = std::weak_ptr<Exchange>(x)] {
            postTo(ctx, [this, raw, keep] {
                if (keep.lock())
                    abort(raw, HttpResponse::Cancelled);
            });
        });
        // Has to follow the connections above: the abort relies on the finished signal reaching
        // finish to answer send.
        if (!live)
            abort(raw, HttpResponse::Cancelled);
    }
}

HttpClient::HttpClient() : d(std::make_unique<Impl>())
{
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.setObjectName(QStringLiteral("HTTP client"));
    d->thread.start();
    Impl *impl = d.get();
    // The manager belongs to the thread that makes it, hence the hand-over; waiting for it means
    // start finds a manager from the first request on.
    runOn(d->context, [impl] {
        impl->manager = new QNetworkAccessManager(impl->context);
        impl->manager->setProxy(QNetworkProxy::NoProxy);
        // Leaves deleting the replies to finish.
        impl->manager->setAutoDeleteReplies(false);
    });
}

HttpClient::~HttpClient()
{
    // Order matters: requests are aborted first, then the Qt objects are deleted on their own
    // thread, which needs its event loop still running, and only then is the thread stopped.
    shutDown();
    Impl *impl = d.get();
    runOn(d->context, [impl] {
        delete impl->context;
        impl->context = nullptr;
        impl->manager = nullptr;
    });
    d->thread.quit();
    d->thread.wait();
}

HttpClient &HttpClient::shared()
{
    // Never deleted. Shutting down at aboutToQuit releases callers still blocked in send; the hook
    // is attached only if the application object exists at first use.
    static HttpClient *client = [] {
        auto *c = new HttpClient;
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [c] { c->shutDown(); });
        return c;
    }();
    return *client;
}

// Blocks until the request ends, so it must not be called on the client's own thread, which has to
// produce the answer.
HttpResponse HttpClient::send(const HttpRequest &request)
{
    HttpResponse refused;
    if (!isWebScheme(request.url)) {
        refused.outcome = HttpResponse::Refused;
        log(QStringLiteral("HTTP %@ refused: not a web address"), {Value(QString::fromLatin1(request.method))});
        return refused;
    }
    if (request.cancellation && request.cancellation->isCancelled()) {
        refused.outcome = HttpResponse::Cancelled;
        return refused;
    }
    if (isShutDown()) {
        refused.outcome = HttpResponse::ShutDown;
        return refused;
    }
    auto x = std::make_shared<Exchange>();
    x->request = request;
    std::future<HttpResponse> answer = x->done.get_future();
    Impl *impl = d.get();
    if (!postTo(d->context, [impl, x] { impl->start(x); })) {
        refused.outcome = HttpResponse::ShutDown;
        return refused;
    }
    return answer.get();
}

HttpResponse HttpClient::get(const QUrl &url, qint64 maxBodyBytes, std::shared_ptr<HttpCancellation> cancellation)
{
    HttpRequest request;
    request.url = url;
    request.maxBodyBytes = maxBodyBytes;
    request.cancellation = std::move(cancellation);
    return send(request);
}

HttpResponse HttpClient::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body,
                              std::shared_ptr<HttpCancellation> cancellation)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.append({QByteArray("Content-Type"), contentType});
    request.body = body;
    request.cancellation = std::move(cancellation);
    return send(request);
}

void HttpClient::shutDown()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->shutDown)
            return;
        // Set before the aborts are posted: a start that runs later sees the flag, and one that
        // ran earlier is already in inFlight when abortEverything copies it.
        d->shutDown = true;
    }
    Impl *impl = d.get();
    // The aborts run where the replies live.
    if (QThread::currentThread() == &d->thread)
        impl->abortEverything();
    else
        runOn(d->context, [impl] { impl->abortEverything(); });
}

bool HttpClient::isShutDown() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->shutDown;
}

int HttpClient::requestsInFlight() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->inFlight.size());
}

void HttpClient::setTimeoutMilliseconds(int milliseconds)
{
    // Read once as each request starts, so a change leaves those already running alone.
    d->timeout.store(milliseconds);
}

int HttpClient::timeoutMilliseconds() const
{
    return d->timeout.load();
}

}  // namespace platform
