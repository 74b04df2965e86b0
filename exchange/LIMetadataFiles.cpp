/*
 * Writes one small XML file per library item into a cache folder, with a thumbnail of its cover,
 * and removes both when asked. Changed items wait in a list that owns them, with an index beside
 * it for finding an item; the two must always change together. A zero-delay run loop call writes
 * the oldest item and re-arms itself while others wait. Closing a library writes its waiting items
 * at once, and termination writes whatever is left.
 */
#include "exchange/LIMetadataFiles.h"

#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "model/LIMediaXML.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIVideoGame.h"
#include "model/XMLTreeBuilder.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

using platform::Value;

namespace {

const QString kTimerTag = QStringLiteral("LIMetadataFiles.write");
// The desktop's large thumbnails are at most this many pixels on their longer side.
constexpr int kLargeThumbnailSide = 256;

LIMetadataFiles *g_installed = nullptr;

}  // namespace

LIMetadataFiles::LIMetadataFiles() = default;

LIMetadataFiles::~LIMetadataFiles()
{
    // The pending call captures this object, so it must not outlive it. The shared pointers are
    // cleared only when they name this instance, which leaves an installed queue in place when a
    // separate instance is destroyed.
    platform::RunLoop::main().cancel(this, kTimerTag);
    if (LIMediaServices::metadataQueue() == this)
        LIMediaServices::setMetadataQueue(nullptr);
    if (g_installed == this)
        g_installed = nullptr;
}

LIMetadataFiles &LIMetadataFiles::install()
{
    if (!g_installed) {
        g_installed = new LIMetadataFiles;  // lives to the end of the process, as the queue must
        LIMediaServices::setMetadataQueue(g_installed);
        // An item for which no path can be formed is not reported as missing, since no file could
        // ever be written for it.
        LIMediaXML::setMetadataFileIsMissingHandler([](const LIMedia &media) {
            const QString path = metadataFilePathInLibrary(media);
            return !path.isEmpty() && !QFileInfo::exists(path);
        });
    }
    return *g_installed;
}

QString LIMetadataFiles::metadataFilesDirectoryPath()
{
    const QString path = platform::paths::cacheHome() + QStringLiteral("/Metadata/Vellowick Library Items");
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // lstat describes the link itself, where stat would follow it: a link to a folder would pass
    // for the folder and the files would be written wherever it points.
    if (::lstat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A file or a link stands where the folder belongs: it goes, never what a link names.
        QString error;
        if (!platform::paths::removeRecursively(path, &error))
            platform::log("Could not clear the metadata folder's place: %@", {Value(error)});
    }
    if (!QDir().mkpath(path))
        return {};
    return path;
}

QString LIMetadataFiles::fileExtensionForMedium(const LIMedia &media)
{
    const platform::ClassDescriptor &cls = media.classObject();
    if (cls.isSubclassOf(LIBook::staticClassObject()))
        return QStringLiteral("vellowickbook");
    if (cls.isSubclassOf(LIMovie::staticClassObject()))
        return QStringLiteral("vellowickmovie");
    if (cls.isSubclassOf(LIMusic::staticClassObject()))
        return QStringLiteral("vellowickmusic");
    if (cls.isSubclassOf(LIVideoGame::staticClassObject()))
        return QStringLiteral("vellowickvideogame");
    return {};
}

QString LIMetadataFiles::metadataFilePathInLibrary(const LIMedia &media)
{
    const QString extension = fileExtensionForMedium(media);
    // The name comes from the parsed UUID, so nothing from outside names a file.
    const platform::Uuid uuid = platform::Uuid::fromString(media.identifierString());
    if (extension.isEmpty() || !uuid.isValid())
        return {};
    const QString folder = metadataFilesDirectoryPath();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/") + uuid.toString() + QStringLiteral(".") + extension;
}

QByteArray LIMetadataFiles::metadataDocument(const LIMedia &media)
{
    XMLTreeBuilder builder(QStringLiteral("items"));
    LIMediaXML::writeXMLTreeWithBuilder(media, builder, LIMediaXMLReasonMetadataFile);
    return builder.xmlData();
}

bool LIMetadataFiles::installMimePackage()
{
    QFile resource(QStringLiteral(":/desktop/vellowick-library-mime.xml"));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray package = resource.readAll();
    const QString mimeFolder = platform::paths::dataHome() + QStringLiteral("/mime");
    const QString target = mimeFolder + QStringLiteral("/packages/vellowick-library.xml");
    QFile existing(target);
    // An identical package ends the work here, so the database update does not run at every call.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == package)
        return false;
    existing.close();
    QString error;
    if (!QDir().mkpath(QFileInfo(target).path()) || !platform::paths::writeFileAtomically(target, package, &error)) {
        platform::log("Could not install the item file types: %@", {Value(error)});
        return false;
    }
    // The package is already in place from here on, so a missing tool or a failed run is only
    // logged and the answer stays true.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (tool.isEmpty()) {
        platform::log("update-mime-database is missing: the item file types take effect at the next update");
        return true;
    }
    // The tool expects the mime folder itself, not the packages folder below it.
    const platform::ProcessResult result = platform::runProcess(tool, {mimeFolder});
    if (!result.succeeded())
        platform::log("update-mime-database failed: %@", {Value(result.errorText)});
    return true;
}

void LIMetadataFiles::scheduleMetadataWrite(LIMedia &media)
{
    if (media.parentMedium() || media.isAtSomeStageInLookupProcess())
        return;
    // The observer is registered with the first item queued, so a queue that never received one
    // does nothing at termination.
    if (!m_terminating.isActive())
        m_terminating = platform::NotificationCenter::defaultCenter().addObserver(
            platform::ApplicationWillTerminateNotification, nullptr,
            [this](const platform::Notification &) { flushMetadataFilesOnTerminate(); });
    // An item already waiting keeps its place. Five changes before its turn give one write, and
    // that write has the latest state because the document is built only then.
    if (!m_index.count(&media)) {
        auto owned = std::static_pointer_cast<LIMedia>(media.shared_from_this());
        m_order.push_back(std::move(owned));
        // List iterators stay valid while other elements are added or erased, which lets the index
        // point straight into the list.
        m_index.emplace(&media, std::prev(m_order.end()));
    }
    arm();
}

// Keeps at most one call pending, however many items are scheduled during a pass.
void LIMetadataFiles::arm()
{
    if (m_armed)
        return;
    m_armed = true;
    platform::RunLoop::main().after(0.0, this, kTimerTag, [this] { scheduledWriteAMetadataFile(); });
}

void LIMetadataFiles::scheduledWriteAMetadataFile()
{
    // Cleared before the write, so an item scheduled while the file is being written can arm the
    // next pass; the arm() below then returns at once.
    m_armed = false;
    if (writeAMetadataFile())
        arm();
}

// Does nothing for an item that is not waiting, so callers need not check first.
void LIMetadataFiles::take(const LIMedia &media)
{
    const auto found = m_index.find(&media);
    if (found == m_index.end())
        return;
    // The queue's reference may be the item's last: drop it after the bookkeeping.
    std::shared_ptr<LIMedia> keep = std::move(*found->second);
    m_order.erase(found->second);
    m_index.erase(found);
}

void LIMetadataFiles::unscheduleMetadataWrite(LIMedia &media)
{
    take(media);
}

bool LIMetadataFiles::writeAMetadataFile()
{
    if (m_order.empty())
        return false;
    // This reference keeps the item alive through the write, because take() gives up the queue's
    // own.
    std::shared_ptr<LIMedia> item = m_order.front();
    take(*item);
    writeMetadataFile(*item);
    return !m_order.empty();
}

void LIMetadataFiles::flushMetadataFilesOnTerminate()
{
    platform::RunLoop::main().cancel(this, kTimerTag);
    // Cancelling removed the pending call, so the flag must fall too; otherwise a later arm()
    // would take the call for still pending and schedule nothing.
    m_armed = false;
    while (writeAMetadataFile()) {}
}

void LIMetadataFiles::libraryWillClose(LILibraryInterface &library)
{
    // Collected first because take() erases from m_order, which must not happen while it is
    // iterated. The items are written now, since writeMetadataFile skips an item that no longer
    // has a library.
    std::vector<std::shared_ptr<LIMedia>> ofLibrary;
    for (const auto &item : m_order)
        if (item->library() == &library)
            ofLibrary.push_back(item);
    for (const auto &item : ofLibrary) {
        take(*item);
        writeMetadataFile(*item);
    }
}

bool LIMetadataFiles::writeMetadataFile(LIMedia &media)
{
    if (!media.library())
        return false;
    const QString path = metadataFilePathInLibrary(media);
    if (path.isEmpty())
        return false;
    if (!platform::paths::writeFileAtomically(path, metadataDocument(media)))
        return false;  // written again at the item's next change
    // The thumbnail comes after the file because it records the file's modification time.
    if (m_makesThumbnails)
        writeThumbnail(media, path);
    return true;
}

void LIMetadataFiles::removeMetadataFile(LIMedia &media)
{
    // Taken off the queue first, or a waiting write would bring the file back after its removal.
    take(media);
    if (!media.library())
        return;
    const QString path = metadataFilePathInLibrary(media);
    if (path.isEmpty())
        return;
    QFile::remove(path);
    QFile::remove(thumbnailPathForFile(path));
}

void LIMetadataFiles::prepareMetadataFiles()
{
    // The computer-wide importer folder of the platform has no counterpart here.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    if (defaults.boolForKey(HasForcedRegistrationKey))
        return;
    // The path is spelled out here because metadataFilesDirectoryPath() would create the folder
    // that is about to be removed. The next request for an item's path makes it again.
    const QString path = platform::paths::cacheHome() + QStringLiteral("/Metadata/Vellowick Library Items");
    QString error;
    if (!platform::paths::removeRecursively(path, &error))
        platform::log("Could not remove the metadata folder: %@", {Value(error)});
    defaults.setBool(true, HasForcedRegistrationKey);
    defaults.synchronize();
}

QString LIMetadataFiles::thumbnailPathForFile(const QString &path)
{
    // The desktop finds a thumbnail by the MD5 of the file's encoded URI, written as 32 hex
    // digits. writeThumbnail must store the same URI in Thumb::URI, so both encode the path in the
    // same way.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    return platform::paths::cacheHome() + QStringLiteral("/thumbnails/large/") + QString::fromLatin1(md5) +
        QStringLiteral(".png");
}

void LIMetadataFiles::writeThumbnail(LIMedia &media, const QString &path)
{
    const QSizeF size = media.fancyCoverSizeAtScale(2);
    // Phrased as a negated test so that a NaN size is refused as well.
    if (!(size.width() >= 1 && size.height() >= 1))
        return;
    QImage picture(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and white also shows through where the cover does not
    // paint.
    picture.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is scaled and saved.
        QPainter painter(&picture);
        bool exact = false;
        media.drawFancyCoverImageAtScale(&painter, 2, nullptr, QRectF(QPointF(0, 0), size), true, &exact);
    }
    // Only larger pictures are scaled, with their proportions kept: 400 by 800 becomes 128 by 256,
    // while 100 by 150 stays as it is.
    if (picture.width() > kLargeThumbnailSide || picture.height() > kLargeThumbnailSide)
        picture =
            picture.scaled(kLargeThumbnailSide, kLargeThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString target = thumbnailPathForFile(path);
    if (!QDir().mkpath(QFileInfo(target).path()))
        return;
    ::chmod(QFile::encodeName(QFileInfo(target).path()).constData(), 0700);
    picture.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
    // Readers compare this with the file's own time and treat the thumbnail as stale when they
    // differ.
    picture.setText(QStringLiteral("Thumb::MTime"), QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    // QSaveFile replaces the target only at commit, so a failed save leaves an earlier thumbnail
    // untouched.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        return;  // a missing picture is no error
}
