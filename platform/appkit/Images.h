#pragma once

// Named pictures compiled into the program, and a cache of decoded pictures for drawing.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>

namespace platform {

class Images {
public:
    // The resource picture ":/images/<name>.png", decoded once and kept. A missing name logs one
    // line (once per name) and answers a null image, which draws as nothing.
    static QImage named(const QString &name);
    // True when the resource exists (no log line).
    static bool exists(const QString &name);
    // Puts a picture under a name in place of the resource one (null: back to the resource).
    // Art made at run time and test art use it.
    static void setNamed(const QString &name, const QImage &image);
    // Forgets every decoded and substituted picture.
    static void resetNamed();
};

// Decoded pictures kept for drawing, least recently used dropped first once their pixel bytes
// exceed the budget. Keyed by an owner (an item's UUID string), a variant (a scale) and the
// identity of the data they were decoded from, so replaced data never answers a stale picture.
// Main thread only.
class DecodedImageCache {
public:
    struct Key {
        QString owner;
        int variant = 0;
        quint64 dataIdentity = 0;
        bool operator==(const Key &o) const
        {
            return variant == o.variant && dataIdentity == o.dataIdentity && owner == o.owner;
        }
    };

    explicit DecodedImageCache(std::size_t byteBudget);
    ~DecodedImageCache();
    DecodedImageCache(const DecodedImageCache &) = delete;
    DecodedImageCache &operator=(const DecodedImageCache &) = delete;

    // The picture, or a null image; a hit becomes the most recently used.
    QImage find(const Key &key);
    // A picture larger than the whole budget is not kept.
    void insert(const Key &key, const QImage &image);
    void remove(const Key &key);
    // Drops every entry of the owner.
    void removeOwner(const QString &owner);
    void clear();
    std::size_t bytes() const;
    int count() const;
    std::size_t byteBudget() const;
    void setByteBudget(std::size_t budget);

    // The program's cache of decoded covers (256 MB).
    static DecodedImageCache &covers();

private:
    struct Private;
    Private *d;
};

}  // namespace platform
