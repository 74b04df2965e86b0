#include "LoopbackWebService.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <chrono>
#include <future>
#include <mutex>

namespace vltest {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 4 * 1024 * 1024;
constexpr int kMaxDelayMilliseconds = 10000;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void addParameters(const QByteArray &encoded, QMap<QString, QString> &into)
{
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        into.insert(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value));
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Qt hands a queued call to another thread in code that ThreadSanitizer does not see, so every
// hand-over here also passes one mutex: taken around the posting, and first thing on arrival.
std::mutex &handOffMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

template <class F>
void postTo(QObject *context, F fn)
{
    std::lock_guard<std::mutex> lock(handOffMutex());
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn)]() mutable {
            {
                std::lock_guard<std::mutex> arrived(handOffMutex());
            }
            fn();
        },
        Qt::QueuedConnection);
}

template <class F>
void runOn(QObject *context, F fn)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    postTo(context, [&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

}  // namespace

struct LoopbackRoute {
    LoopbackWebService::Match match;
    LoopbackAnswer answer;
    int remaining = 0;  // 0: unlimited
};

struct LoopbackWebService::Impl {
    QThread thread;
    QObject *context = nullptr;
    QTcpServer *server = nullptr;
    quint16 port = 0;

    mutable std::mutex mutex;
    std::vector<LoopbackRoute> routes;
    std::vector<RecordedRequest> recorded;
    int served = 0;
    std::vector<std::function<void()>> held;  // thread side; guarded by mutex for the count

    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    void send(QPointer<QTcpSocket> socket, const LoopbackAnswer &a, const RecordedRequest &request);
};

void LoopbackWebService::Impl::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(context);
        socket->setProperty("vlBuffer", QByteArray());
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackWebService::Impl::readFrom(QTcpSocket *socket)
{
    if (socket->property("vlComplete").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("vlBuffer").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHead)
            socket->abort();
        else
            socket->setProperty("vlBuffer", buffer);
        return;
    }
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.insert(name, value);
        if (name == "content-length")
            length = value.toLongLong();
    }
    if (length < 0 || length > kMaxBody) {
        socket->abort();
        return;
    }
    const QByteArray body = buffer.mid(headEnd + 4);
    if (body.size() < length) {
        socket->setProperty("vlBuffer", buffer);
        return;
    }
    socket->setProperty("vlComplete", true);
    request.body = body.left(length);
    const qsizetype q = request.target.indexOf('?');
    request.path = q < 0 ? request.target : request.target.left(q);
    if (q >= 0)
        addParameters(request.target.mid(q + 1), request.parameters);
    if (request.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        addParameters(request.body, request.parameters);
    request.arrival = steadySeconds();
    answer(socket, request);
}

void LoopbackWebService::Impl::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    LoopbackAnswer a;
    a.status = 404;
    a.contentType = "text/plain";
    a.body = "no route";
    bool overLimit = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (served >= LoopbackWebService::kMaxRequests) {
            overLimit = true;
        } else {
            ++served;
            recorded.push_back(request);
            for (LoopbackRoute &r : routes) {
                if (r.remaining < 0 || !r.match(request))
                    continue;
                a = r.answer;
                if (r.remaining > 0 && --r.remaining == 0)
                    r.remaining = -1;
                break;
            }
        }
    }
    if (overLimit) {
        socket->abort();
        return;
    }
    QPointer<QTcpSocket> guarded(socket);
    if (a.hold) {
        std::lock_guard<std::mutex> lock(mutex);
        held.push_back([this, guarded, a, request] { send(guarded, a, request); });
        return;
    }
    if (a.delayMilliseconds > 0) {
        QTimer::singleShot(std::min(a.delayMilliseconds, kMaxDelayMilliseconds), context,
                           [this, guarded, a, request] { send(guarded, a, request); });
        return;
    }
    send(guarded, a, request);
}

void LoopbackWebService::Impl::send(QPointer<QTcpSocket> socket, const LoopbackAnswer &a,
                                    const RecordedRequest &request)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (a.closeWithoutAnswer) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray body = a.makeBody ? a.makeBody(request) : a.body;
    if (a.compression != LoopbackAnswer::Plain)
        body = LoopbackWebService::gzip(body);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) + "\r\n";
    head += "Content-Type: " + a.contentType + "\r\n";
    if (a.compression == LoopbackAnswer::GzipContentEncoding)
        head += "Content-Encoding: gzip\r\n";
    if (!a.location.isEmpty())
        head += "Location: " + a.location + "\r\n";
    for (const auto &[name, value] : a.headers)
        head += name + ": " + value + "\r\n";
    const qsizetype announced = a.truncate ? body.size() * 2 + 100 : body.size();
    head += "Content-Length: " + QByteArray::number(announced) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->write(a.truncate ? body.left(body.size() / 2) : body);
    socket->disconnectFromHost();
}

LoopbackWebService::LoopbackWebService() : d(std::make_unique<Impl>())
{
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.setObjectName(QStringLiteral("loopback web service"));
    d->thread.start();
    Impl *impl = d.get();
    runOn(d->context, [impl] {
        impl->server = new QTcpServer(impl->context);
        impl->server->setMaxPendingConnections(256);
        QObject::connect(impl->server, &QTcpServer::newConnection, impl->context, [impl] { impl->accept(); });
        if (impl->server->listen(QHostAddress::LocalHost, 0))
            impl->port = impl->server->serverPort();
    });
}

LoopbackWebService::~LoopbackWebService()
{
    Impl *impl = d.get();
    runOn(d->context, [impl] {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            held.swap(impl->held);
        }
        for (auto &h : held)
            h();
        delete impl->context;
        impl->context = nullptr;
    });
    d->thread.quit();
    d->thread.wait();
}

quint16 LoopbackWebService::port() const
{
    return d->port;
}

QString LoopbackWebService::authority() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->port);
}

QString LoopbackWebService::closedAuthority()
{
    // A port that was just free: bound, read and released, so nothing listens on it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

void LoopbackWebService::route(Match match, LoopbackAnswer answer, int times)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes.push_back(LoopbackRoute{std::move(match), std::move(answer), times});
}

void LoopbackWebService::clearRoutes()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes.clear();
}

std::vector<RecordedRequest> LoopbackWebService::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->recorded;
}

int LoopbackWebService::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->recorded.size());
}

int LoopbackWebService::heldCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->held.size());
}

void LoopbackWebService::releaseHeld()
{
    Impl *impl = d.get();
    postTo(d->context, [impl] {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            held.swap(impl->held);
        }
        for (auto &h : held)
            h();
    });
}

QByteArray LoopbackWebService::gzip(const QByteArray &data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

LoopbackWebService::Match pathIs(const QByteArray &path)
{
    return [path](const RecordedRequest &r) { return r.path == path; };
}

LoopbackWebService::Match parameterIs(const QString &name, const QString &value)
{
    return [name, value](const RecordedRequest &r) {
        auto it = r.parameters.constFind(name);
        return it != r.parameters.cend() && *it == value;
    };
}

LoopbackWebService::Match allOf(std::vector<LoopbackWebService::Match> matches)
{
    return [matches](const RecordedRequest &r) {
        for (const auto &m : matches)
            if (!m(r))
                return false;
        return true;
    };
}

}  // namespace vltest
