// vl-update-sign keygen <secret-key-file> <public-key-file>
//     Makes a key pair: the secret key file (0600, base64) and the public key in base64, the
//     value of the VL_UPDATE_PUBLIC_KEY build setting.
// vl-update-sign sign <secret-key-file> <archive> <version>
//     Writes "<archive>.sig" next to the archive: the statement naming the archive's file name,
//     version, size and SHA-512, and its Ed25519 signature.

#include "platform/services/UpdateInstaller.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Returns the exit status, so main can leave with it directly: 2 for wrong arguments, where
// failures further on give 1.
int usage()
{
    std::fprintf(stderr,
                 "usage: vl-update-sign keygen <secret-key-file> <public-key-file>\n"
                 "       vl-update-sign sign <secret-key-file> <archive> <version>\n");
    return 2;
}

bool writePrivate(const QString &path, const QByteArray &bytes)
{
    // With O_EXCL the call fails if the path exists, so an earlier key is not overwritten. The
    // mode is given at creation, so the file is at no moment open to other users.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // The close comes first in the condition, so the descriptor is released even after a failed or
    // short write.
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Must come before the other libsodium calls. Only a negative result is a failure; 1 means it
    // was already set up.
    if (sodium_init() < 0)
        return 1;
    if (args.size() == 3 && args[0] == u"keygen") {
        // The library writes through bare pointers, so the buffers need their full size
        // beforehand.
        QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, 0), secretKey(crypto_sign_SECRETKEYBYTES, 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
        // The secret key goes first: if its file exists, the run stops before the public key file
        // is touched.
        if (!writePrivate(args[1], secretKey.toBase64() + '\n')) {
            std::fprintf(stderr, "could not write %s (it must not exist yet)\n", qPrintable(args[1]));
            return 1;
        }
        QFile pub(args[2]);
        if (!pub.open(QIODevice::WriteOnly) || pub.write(publicKey.toBase64() + '\n') < 0)
            return 1;
        sodium_memzero(secretKey.data(), size_t(secretKey.size()));
        return 0;
    }
    if (args.size() != 4 || args[0] != u"sign")
        return usage();
    QFile keyFile(args[1]);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "could not read the key file %s\n", qPrintable(args[1]));
        return 1;
    }
    // Trimming drops the line break that keygen adds. The decoder skips invalid characters without
    // an error, so a bad key file goes unnoticed here.
    QByteArray secretKey = QByteArray::fromBase64(keyFile.readAll().trimmed());
    QFile archive(args[2]);
    if (!archive.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "could not read %s\n", qPrintable(args[2]));
        return 1;
    }
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    platform::update::Statement statement;
    // Keeps only the last part of the path, so the statement does not depend on the folder the
    // archive was signed in.
    statement.fileName = QFileInfo(args[2]).fileName();
    statement.version = args[3];
    while (!archive.atEnd()) {
        // Blocks of 1 MiB keep memory use small for a large archive. The size is summed from the
        // bytes hashed: 2.5 MiB comes in as two full blocks and a half one, 2621440 bytes in all.
        const QByteArray block = archive.read(1 << 20);
        // No data before the end means a read error; going on could loop forever.
        if (block.isEmpty())
            return 1;
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                  qulonglong(block.size()));
        statement.size += std::uint64_t(block.size());
    }
    statement.sha512 = QByteArray(crypto_hash_sha512_BYTES, 0);
    crypto_hash_sha512_final(&state, reinterpret_cast<unsigned char *>(statement.sha512.data()));
    const QByteArray signature = platform::update::signatureFile(statement, secretKey);
    // Wiped before the result is checked, so both outcomes pass through it. Unlike a plain fill,
    // this call is not optimised away.
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    if (signature.isEmpty()) {
        std::fprintf(stderr, "the key file holds no secret key\n");
        return 1;
    }
    QFile out(args[2] + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size())
        return 1;
    return 0;
}
