// Fuzz entry point for the library file's reading: any bytes in the library file give items, a
// damaged-file report or nothing, never a crash or a hang, and a damaged file is always copied
// before anything else happens to it. The count check, the ampersand repair and the item runs
// read the same bytes.

#include "tests/fuzz/FuzzSupport.h"
#include "model/LILibraryFile.h"
#include "model/LILibraryInterface.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIMediaXML_p.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using vlfuzz::check;

namespace {

class Library : public LILibraryInterface {
public:
    void itemsDidChange() override {}
    void recomputeASINs() override {}
    platform::UndoManager *undoManager() const override { return nullptr; }
    void loanDidChange(LILoan &) override {}
    std::vector<std::shared_ptr<LIBorrowingUser>> borrowers() const override { return {}; }
    std::shared_ptr<LIBorrowingUser> makeBorrowerForPerson(const QString &) override { return nullptr; }
    void addBorrower(const std::shared_ptr<LIBorrowingUser> &) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir *home = [] {
        platform::setLogSink([](const QString &) {});
        auto *dir = new QTemporaryDir;
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            setenv(name, (dir->path() + QLatin1Char('/') + QLatin1String(name)).toUtf8().constData(), 1);
        LIMedia::initializeAllKinds();
        // Two threads, so that a file of several runs is read in parallel.
        LIMediaXMLPrivate::setLibraryFileThreadCount(2);
        return dir;
    }();
    (void)home;
    const QString folder = platform::paths::libraryFolder();
    QDir().mkpath(folder);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(LILibraryFile::libraryFilePath(folder));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }

    Library library;
    LILibraryFileContents contents;
    const LILibraryFileReadResult read = LILibraryFile::readLibraryFile(folder, &library, contents);
    check(read.fileExisted);
    if (read.isCorrupt() && !bytes.isEmpty())
        check(!read.corruptCopyPath.isEmpty());
    for (const auto &item : contents.items)
        check(item != nullptr);

    (void)LILibraryFile::repairAmpersands(bytes);
    (void)LILibraryFile::itemRuns(bytes, 64);

    // The copies of damaged files would pile up.
    QDir(platform::paths::desktopFolder()).removeRecursively();
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + QLatin1Char('/') + name);
    return 0;
}
