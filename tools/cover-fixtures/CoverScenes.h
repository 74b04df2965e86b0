#pragma once

// The scenes of the cover drawing's reference pictures: each draws one item's cover into a small
// picture. The fixture tool writes them once; the tests draw them again and compare.

#include "model/LIBook.h"
#include "model/LILibraryInterface.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIMovie.h"
#include "platform/appkit/Drawing.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <functional>
#include <memory>
#include <vector>

namespace coverscenes {

class SceneLibrary : public LILibraryInterface {
public:
    explicit SceneLibrary(QString images) : m_images(std::move(images)) {}
    void itemsDidChange() override {}
    void recomputeASINs() override {}
    platform::UndoManager *undoManager() const override { return nullptr; }
    void loanDidChange(LILoan &) override {}
    std::vector<std::shared_ptr<LIBorrowingUser>> borrowers() const override { return {}; }
    std::shared_ptr<LIBorrowingUser> makeBorrowerForPerson(const QString &) override { return nullptr; }
    void addBorrower(const std::shared_ptr<LIBorrowingUser> &) override {}
    QString imageDirectory() const override { return m_images; }

private:
    QString m_images;
};

class SceneLoan : public LILoan {
public:
    explicit SceneLoan(platform::Value due) : m_due(std::move(due)) {}
    platform::Value dueDate() const override { return m_due; }
    std::shared_ptr<LIBorrowingUser> borrower() const override { return nullptr; }
    void invalidate() override {}
    void invalidateWithoutInformingMedia() override {}
    void reset() override {}

private:
    platform::Value m_due;
};

// A book standing in for any physical format.
class SceneItem : public LIBook {
public:
    int physical = 1;
    int standardizedPhysicalFormat() const override { return physical; }
};

enum class Compare { Shapes, Text, Jpeg };

struct Scene {
    const char *file;
    Compare compare;
    std::function<QImage(LILibraryInterface &)> draw;
};

inline QByteArray png(const QImage &image)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "png").write(image);
    return out;
}

// A plain cover of two flat halves (top and bottom), so that the picture's way up shows.
inline QImage twoToneCover(QColor top, QColor bottom)
{
    QImage img(300, 450, QImage::Format_RGB32);
    img.fill(bottom);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, 300, 225), top);
    return img;
}

inline std::shared_ptr<SceneItem> sceneItem(LILibraryInterface &library, int physical)
{
    auto m = std::make_shared<SceneItem>();
    m->physical = physical;
    m->setLibrary(&library);
    m->setState(0);
    return m;
}

inline QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
}

inline QImage drawn(LIMedia &m, int w, int h, QRectF rect, int scale = 0)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    bool exact = false;
    m.drawFancyCoverImageAtScale(&p, scale, nullptr, rect, true, &exact);
    p.end();
    return img;
}

inline std::vector<Scene> scenes()
{
    std::vector<Scene> out;
    // A book without a picture: its title on the placeholder.
    out.push_back({"title-placeholder.png", Compare::Text, [](LILibraryInterface &lib) {
                       auto m = sceneItem(lib, 1);
                       m->setValue(platform::Value(QStringLiteral("The Lighthouse Keeper")), "title", false);
                       return drawn(*m, 90, 128, QRectF(5, 0, 84, 127), 1);
                   }});
    // A title far too long for the cover: squeezed, not cut off.
    out.push_back({"long-title-placeholder.png", Compare::Text, [](LILibraryInterface &lib) {
                       auto m = sceneItem(lib, 4);
                       m->setValue(platform::Value(QStringLiteral(
                                       "A Very Long Title That Goes On And On Through Many Words Until It "
                                       "Cannot Possibly Fit Upon The Cover Of A Small Paperback Book At All")),
                                   "title", false);
                       return drawn(*m, 80, 128, QRectF(1, 0, 77, 127), 1);
                   }});
    // A DVD without title or picture: its ASIN in blue.
    out.push_back({"code-placeholder.png", Compare::Text, [](LILibraryInterface &lib) {
                       auto m = sceneItem(lib, 7);
                       m->setValue(platform::Value(QStringLiteral("B000FQJAIW")), "asin", false);
                       return drawn(*m, 96, 128, QRectF(3, 0, 90, 128), 1);
                   }});
    // A lent DVD with a picture, due today: "Out".
    out.push_back({"lent-dvd.png", Compare::Text, [](LILibraryInterface &lib) {
                       auto m = sceneItem(lib, 7);
                       m->setPlainCoverImageData(
                           platform::Value(png(twoToneCover(QColor(40, 90, 160), QColor(220, 200, 60)))));
                       m->setLoan(std::make_shared<SceneLoan>(platform::Value::date(platform::RunLoop::main().now())));
                       return drawn(*m, 96, 128, QRectF(3, 0, 90, 128), 1);
                   }});
    // A hardback with a picture while its lookup runs: the loading badge, plus-darker.
    out.push_back({"loading-hardback.png", Compare::Jpeg, [](LILibraryInterface &lib) {
                       auto m = sceneItem(lib, 1);
                       m->setPlainCoverImageData(
                           platform::Value(png(twoToneCover(QColor(150, 60, 60), QColor(60, 150, 60)))));
                       m->setState(21);
                       return drawn(*m, 90, 128, QRectF(5, 0, 84, 127), 1);
                   }});
    // The 49 × 49 dashed placeholder.
    out.push_back({"dashed-placeholder.png", Compare::Shapes, [](LILibraryInterface &lib) {
                       auto m = sceneItem(lib, 1);
                       QImage img;
                       img.loadFromData(m->valueForKey(QStringLiteral("fancyCoverImageDataSmall")).data());
                       return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                   }});
    return out;
}

}  // namespace coverscenes
