/*
 * Serves two stores of pictures. Named pictures go through one lock-guarded registry: a lookup
 * tries the substitutes, then the pictures already decoded, then the program's resources, and
 * keeps what it decoded there. The decoded picture cache pairs a hash of entries with a list in
 * order of use; each entry holds its place in the list, so a hit or a removal needs no search. Its
 * byte total has to change together with both containers, and it takes no lock.
 */
#include "platform/appkit/Images.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <list>
#include <mutex>

namespace platform {

namespace {

struct NamedImages {
    std::mutex mutex;
    QHash<QString, QImage> decoded;
    QHash<QString, QImage> substituted;
    QSet<QString> reportedMissing;

    static NamedImages &shared()
    {
        // Never deleted, so a lookup made while static objects are being destroyed still finds a
        // live registry.
        static auto *n = new NamedImages;
        return *n;
    }
};

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".png");
}

}  // namespace

QImage Images::named(const QString &name)
{
    NamedImages &n = NamedImages::shared();
    std::unique_lock lock(n.mutex);
    // Substitutes are asked first, so one set after the resource picture was decoded still wins,
    // and removing it brings the decoded copy back.
    if (auto it = n.substituted.constFind(name); it != n.substituted.constEnd())
        return *it;
    if (auto it = n.decoded.constFind(name); it != n.decoded.constEnd())
        return *it;
    QImage image(resourcePath(name));
    if (image.isNull()) {
        const bool first = !n.reportedMissing.contains(name);
        n.reportedMissing.insert(name);
        // The mutex is not recursive, so anything under log() that asked for a named picture would
        // deadlock if it were still held.
        lock.unlock();
        if (first)
            log(QStringLiteral("No picture named \"%@\" in the program's resources"), {Value(name)});
        return QImage();
    }
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    n.decoded.insert(name, image);
    return image;
}

bool Images::exists(const QString &name)
{
    NamedImages &n = NamedImages::shared();
    {
        std::lock_guard lock(n.mutex);
        if (n.substituted.contains(name) || n.decoded.contains(name))
            return true;
    }
    return QFile::exists(resourcePath(name));
}

void Images::setNamed(const QString &name, const QImage &image)
{
    NamedImages &n = NamedImages::shared();
    std::lock_guard lock(n.mutex);
    if (image.isNull())
        n.substituted.remove(name);
    else
        n.substituted.insert(name, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void Images::resetNamed()
{
    NamedImages &n = NamedImages::shared();
    std::lock_guard lock(n.mutex);
    n.decoded.clear();
    n.substituted.clear();
    n.reportedMissing.clear();
}

// --- Decoded picture cache -------------------------------------------------------------------

static size_t qHash(const DecodedImageCache::Key &k, size_t seed = 0)
{
    return qHashMulti(seed, k.owner, k.variant, k.dataIdentity);
}

struct DecodedImageCache::Private {
    struct Entry {
        QImage image;
        std::list<Key>::iterator position;
    };
    std::size_t budget;
    std::size_t bytes = 0;
    std::list<Key> order;  // most recently used first
    QHash<Key, Entry> entries;

    void drop(QHash<Key, Entry>::iterator it)
    {
        // The size and the list position are read from the entry, so the entry itself goes last.
        bytes -= std::size_t(it->image.sizeInBytes());
        order.erase(it->position);
        entries.erase(it);
    }
    void trim()
    {
        // With a budget of 100 and entries of 60 (older) and 50, the total of 110 drops the 60 and
        // stops at 50.
        while (bytes > budget && !order.empty())
            drop(entries.find(order.back()));
    }
};

DecodedImageCache::DecodedImageCache(std::size_t byteBudget) : d(new Private{byteBudget}) {}

DecodedImageCache::~DecodedImageCache()
{
    delete d;
}

QImage DecodedImageCache::find(const Key &key)
{
    auto it = d->entries.find(key);
    if (it == d->entries.end())
        return QImage();
    // splice relinks the node without copying it, so the iterator kept in the entry stays valid.
    d->order.splice(d->order.begin(), d->order, it->position);
    return it->image;
}

void DecodedImageCache::insert(const Key &key, const QImage &image)
{
    // The old picture under the key goes even when the new one is then refused, so find() cannot
    // answer the replaced one.
    if (auto it = d->entries.find(key); it != d->entries.end())
        d->drop(it);
    const auto size = std::size_t(image.sizeInBytes());
    if (image.isNull() || size > d->budget)
        return;
    d->order.push_front(key);
    d->entries.insert(key, Private::Entry{image, d->order.begin()});
    d->bytes += size;
    d->trim();
}

void DecodedImageCache::remove(const Key &key)
{
    if (auto it = d->entries.find(key); it != d->entries.end())
        d->drop(it);
}

void DecodedImageCache::removeOwner(const QString &owner)
{
    for (auto it = d->entries.begin(); it != d->entries.end();) {
        if (it.key().owner == owner) {
            d->bytes -= std::size_t(it->image.sizeInBytes());
            d->order.erase(it->position);
            // erase() answers the next entry; drop() would leave the loop without a valid
            // iterator.
            it = d->entries.erase(it);
        } else {
            ++it;
        }
    }
}

void DecodedImageCache::clear()
{
    d->entries.clear();
    d->order.clear();
    d->bytes = 0;
}

std::size_t DecodedImageCache::bytes() const
{
    return d->bytes;
}

int DecodedImageCache::count() const
{
    return int(d->entries.size());
}

std::size_t DecodedImageCache::byteBudget() const
{
    return d->budget;
}

void DecodedImageCache::setByteBudget(std::size_t budget)
{
    d->budget = budget;
    d->trim();
}

DecodedImageCache &DecodedImageCache::covers()
{
    static auto *c = new DecodedImageCache(std::size_t(256) * 1024 * 1024);
    return *c;
}

}  // namespace platform
