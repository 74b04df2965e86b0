#pragma once

// A scripted HTTP server on 127.0.0.1 (port chosen by the system) running on its own thread, for
// tests of code that speaks to web services. Each connection carries one request and is closed
// after the answer. Every request is recorded with its arrival time; answers come from routes
// (the first whose test matches), else 404. Bounded: at most kMaxRequests are served, heads and
// bodies are capped, and held answers are let go when the service ends.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vltest {

struct RecordedRequest {
    QByteArray method;
    QByteArray target;                     // as sent: path and query, undecoded
    QByteArray path;                       // the target before "?"
    QMap<QString, QString> parameters;     // decoded, from the query and from a form body
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
    double arrival = 0;  // steady-clock seconds
};

struct LoopbackAnswer {
    enum Compression { Plain, GzipBody, GzipContentEncoding };
    int status = 200;
    QByteArray contentType = "text/xml; charset=UTF-8";
    QByteArray body;
    Compression compression = Plain;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray location;        // sent as Location (a redirect status goes with it)
    int delayMilliseconds = 0;  // before answering
    bool hold = false;          // no answer until releaseHeld() (or the end of the service)
    bool truncate = false;      // announces more than it sends, then closes
    bool closeWithoutAnswer = false;
    std::function<QByteArray(const RecordedRequest &)> makeBody;  // instead of body when set
};

class LoopbackWebService {
public:
    static constexpr int kMaxRequests = 5000;

    LoopbackWebService();
    ~LoopbackWebService();
    LoopbackWebService(const LoopbackWebService &) = delete;
    LoopbackWebService &operator=(const LoopbackWebService &) = delete;

    quint16 port() const;
    // "127.0.0.1:port", a host[:port] authority.
    QString authority() const;
    // An authority on which nothing listens: connections are refused.
    static QString closedAuthority();

    using Match = std::function<bool(const RecordedRequest &)>;
    // Routes are tried in the order added. times > 0: the route serves that many requests, then
    // is passed over.
    void route(Match match, LoopbackAnswer answer, int times = 0);
    void clearRoutes();

    std::vector<RecordedRequest> requests() const;
    int requestCount() const;
    // Held answers now waiting; releasing sends them.
    int heldCount() const;
    void releaseHeld();

    static QByteArray gzip(const QByteArray &data);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Matchers for routes.
LoopbackWebService::Match pathIs(const QByteArray &path);
LoopbackWebService::Match parameterIs(const QString &name, const QString &value);
LoopbackWebService::Match allOf(std::vector<LoopbackWebService::Match> matches);

}  // namespace vltest
