#pragma once

// Items with real cover files in the test's temporary home: the cover store installed, a fake
// library whose image folder lies in the home, and items of any physical format.

#include "model/LIBook.h"
#include "model/LIMedia-CoverImage_p.h"
#include "model/LIMediaServices.h"
#include "platform/appkit/Images.h"
#include "platform/foundation/Object.h"

#include "model/ItemFakes.h"
#include "support/HostilePictures.h"
#include "support/LogCapture.h"
#include "support/TestHooks.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

class CoverLibrary : public FakeLibrary {
public:
    QString images;
    QString imageDirectory() const override { return images; }
};

// A book standing in for any physical format.
class FormatItem : public LIBook {
public:
    int physical = 1;
    int standardizedPhysicalFormat() const override { return physical; }
};

class CoverTest : public ::testing::Test {
protected:
    // Art substituted before set-up (flat-colour fixtures); empty: the program's art.
    virtual void substituteArt() {}

    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        platform::Images::resetNamed();
        substituteArt();
        LICoverImage::resetSharedArtForTesting();
        LIMedia::coverImageInitialize();
        library.images = QDir(vltest::testHome()).filePath(QStringLiteral("Library/Images"));
        vltest::clearCapturedLog();
    }
    void TearDown() override
    {
        LIMediaServices::setCoverStore(nullptr);
        platform::Images::resetNamed();
        LICoverImage::resetSharedArtForTesting();
        platform::DecodedImageCache::covers().clear();
    }

    std::shared_ptr<FormatItem> item(int physical, bool inLibrary = true)
    {
        auto m = std::make_shared<FormatItem>();
        m->physical = physical;
        if (inLibrary)
            m->setLibrary(&library);
        return m;
    }
    // An item of the format with a stored plain cover of the given colour.
    std::shared_ptr<FormatItem> itemWithCover(int physical, QColor colour = QColor(200, 40, 40),
                                              QSize size = {300, 450})
    {
        auto m = item(physical);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        m->setPlainCoverImageData(platform::Value(vltest::encodedPicture(picture, "png")));
        return m;
    }
    QString folder(const char *name) const { return QDir(library.images).filePath(QString::fromLatin1(name)); }
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QImage decoded(const platform::Value &data)
    {
        QImage img;
        img.loadFromData(data.data());
        return img.convertToFormat(QImage::Format_ARGB32);
    }

    CoverLibrary library;
};

// Counts will/did announcements of the three generated-cover keys.
struct CoverAnnouncements {
    std::vector<platform::Observation> handles;
    int prior[3] = {0, 0, 0};
    int after[3] = {0, 0, 0};
    explicit CoverAnnouncements(LIMedia &m)
    {
        const char *keys[3] = {"fancyCoverImageDataSmall", "fancyCoverImageDataMedium", "fancyCoverImageDataLarge"};
        for (int i = 0; i < 3; ++i)
            handles.push_back(
                platform::observe(m, QString::fromLatin1(keys[i]), platform::ObservingOption::Prior,
                                  [this, i](const platform::Change &c) { ++(c.isPrior ? prior[i] : after[i]); }));
    }
};
