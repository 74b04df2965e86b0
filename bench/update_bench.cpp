// Downloading and verifying a signed 200 MB update archive from a loopback server, beside a plain
// read of the same bytes over the same kind of connection; peak memory beside the stream buffer.
//
//   bench_update_bench                 Verified: streamed into the private folder under SHA-512
//                                      and the signed size; Plain: the same bytes read and dropped
//
// The bytes are served by a separate process (python3's http.server on 127.0.0.1) so that the
// served file does not count in this process's memory. Counters: MB/s, and the growth of the
// peak resident size over the run (the archive is 200 MB; the stream buffer is 256 KiB).

#include "platform/services/UpdateInstaller.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sodium.h>
#include <sys/resource.h>

namespace {

constexpr qint64 kArchiveBytes = 200ll * 1024 * 1024;

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Server {
    QTemporaryDir folder;
    QProcess process;
    int port = 0;
    platform::update::Statement statement;

    Server()
    {
        // A deterministic archive-sized file, hashed once while it is written.
        QFile f(folder.filePath(QStringLiteral("update.tgz")));
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 0);
        crypto_hash_sha512_state state;
        crypto_hash_sha512_init(&state);
        for (qint64 i = 0; i < kArchiveBytes / block.size(); ++i) {
            for (int k = 0; k < block.size(); k += 4096)
                block[k] = char(i + k);
            f.write(block);
            crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                      size_t(block.size()));
        }
        f.close();
        statement.fileName = QStringLiteral("update.tgz");
        statement.version = QStringLiteral("2.0");
        statement.size = std::uint64_t(kArchiveBytes);
        statement.sha512 = QByteArray(crypto_hash_sha512_BYTES, 0);
        crypto_hash_sha512_final(&state, reinterpret_cast<unsigned char *>(statement.sha512.data()));

        port = 20000 + int(QCoreApplication::applicationPid() % 20000);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                       QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                       folder.path()});
        process.waitForStarted();
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            if (probe.waitForConnected(100))
                break;
            QThread::msleep(50);
        }
    }
    ~Server()
    {
        process.kill();
        process.waitForFinished();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/update.tgz").arg(port)); }
};

Server &server()
{
    static Server s;
    return s;
}

// Streams one download; sink null: the bytes are dropped. Answers the bytes received.
qint64 download(const QUrl &url, platform::update::DownloadSink *sink, bool *verified)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    reply->setReadBufferSize(256 * 1024);
    qint64 total = 0;
    bool ok = true;
    char buffer[64 * 1024];
    auto drain = [&] {
        qint64 n = 0;
        while ((n = reply->read(buffer, sizeof buffer)) > 0) {
            total += n;
            if (sink && ok)
                ok = sink->append(buffer, std::size_t(n));
        }
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        drain();
        loop.quit();
    });
    loop.exec();
    reply->deleteLater();
    if (verified)
        *verified = ok && sink && sink->finish();
    return total;
}

void BM_VerifiedDownload(benchmark::State &state)
{
    Server &s = server();
    const long before = peakKilobytes();
    qint64 bytes = 0;
    for (auto _ : state) {
        QTemporaryDir target;
        platform::update::DownloadSink sink(platform::update::FileSystem::system(),
                                            target.filePath(QStringLiteral("u.tgz")), s.statement);
        sink.open();
        bool verified = false;
        bytes += download(s.url(), &sink, &verified);
        if (!verified)
            state.SkipWithError("the download did not verify");
    }
    state.SetBytesProcessed(bytes);
    state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
}

void BM_PlainRead(benchmark::State &state)
{
    Server &s = server();
    const long before = peakKilobytes();
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += download(s.url(), nullptr, nullptr);
    state.SetBytesProcessed(bytes);
    state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifiedDownload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
