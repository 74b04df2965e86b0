#pragma once

// The scenes of the media list reference pictures: a list of matches with its country picker
// (one match already in the library) and the recommendations pane with books and a movie under a
// selected book. The fixture tool writes them once; the tests draw them again and compare.

#include "details/LIDetailsView.h"
#include "details/LIShowMediaControl.h"
#include "details/LIShowMediaServices.h"
#include "details/LISimilarItemsDetailFieldsHoldingView.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIMovie.h"
#include "platform/appkit/ArrayController.h"
#include "platform/foundation/IndexSet.h"
#include "platform/foundation/RunLoop.h"

#include <QApplication>
#include <QBuffer>
#include <QHash>
#include <QImageWriter>
#include <QPainter>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

namespace medialistscenes {

// Calling draw does all the work and keeps nothing between calls; building the list of scenes
// creates no widgets.
struct Scene {
    const char *file;
    int inkBelow;  // grey level under which a pixel counts as text ink
    std::function<QImage()> draw;
};

// Fixed country names and plain flags, so the pictures do not depend on the lookup layer.
class SceneServices : public LIShowMediaServices {
public:
    // Each code here also has a name in countryName; keep the two in step, as a code without one
    // gets an empty name.
    QStringList countryCodes() override
    {
        return {QStringLiteral("us"), QStringLiteral("uk"), QStringLiteral("jp"),
                QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ca")};
    }
    QString countryName(const QString &code) override
    {
        static const QHash<QString, QString> names = {{QStringLiteral("us"), QStringLiteral("United States")},
                                                      {QStringLiteral("uk"), QStringLiteral("United Kingdom")},
                                                      {QStringLiteral("jp"), QStringLiteral("Japan")},
                                                      {QStringLiteral("de"), QStringLiteral("Germany")},
                                                      {QStringLiteral("fr"), QStringLiteral("France")},
                                                      {QStringLiteral("ca"), QStringLiteral("Canada")}};
        return names.value(code);
    }
    QImage flagImage(const QString &code) override
    {
        QImage img(24, 16, QImage::Format_ARGB32_Premultiplied);
        // Germany is dark grey and all other countries are blue, so the one German match can be
        // told apart in the picture.
        img.fill(code == QLatin1String("de") ? QColor(40, 40, 40) : QColor(40, 60, 160));
        return img;
    }
    QImage loadingFlagImage(const QString &code) override { return flagImage(code); }
    QString defaultCountryCode() override { return QStringLiteral("us"); }
    // No country has servers left to ask, whichever item or code is passed.
    bool lookupHasRemainingServerOfCountry(const LIMedia &, const QString &) override { return false; }
    void duplicateInLibraryAndDownloadNewDetailsUsingASIN(LIMedia &) override {}
    void downloadNewDetailsUsingASIN(LIMedia &) override {}
    void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &, platform::UndoManager &) override
    {
    }
    void buyOnAmazon(LIMedia &) override {}
    void viewOnAmazonUsingASIN(LIMedia &) override {}
    void downloadSimilarItemsUsingASIN(LIMedia &) override {}
    void showItems(platform::Document &, const std::vector<std::shared_ptr<LIMedia>> &) override {}
};

// Returns the bytes of a PNG file rather than an image, because cover data is set on an item in
// encoded form.
inline QByteArray flatCover(QColor colour)
{
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "png").write(picture);
    return out;
}

// A library in folder with one item of each kind owned, and results made as a lookup makes them.
struct Stage {
    // First member, so it is destroyed last. Its address is handed out as the shared services, so
    // a Stage must stay where it was built and not be copied.
    SceneServices services;
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::shared_ptr<LIMedia> subject;

    explicit Stage(const QString &folder)
    {
        LIMedia::initializeAllKinds();
        LIMedia::coverImageInitialize();
        // A single global pointer: a second Stage alive at the same time would replace it, and
        // whichever is destroyed first would clear it for both.
        LIShowMediaServices::setShared(&services);
        LILibrary::flushSharedLibraryReference();
        library = LILibrary::initFromPath(folder, nullptr);
        // Writes nothing and reports success.
        library->setFileWriter([](LILibrary &) { return true; });
        subject = std::make_shared<LIBook>();
        subject->takeStoredValueForKey(platform::Value(QStringLiteral("Atlas of Rivers")), QStringLiteral("title"));
        subject->takeStoredValueForKey(platform::Value(QStringLiteral("Ann Author")), QStringLiteral("author"));
        // Identifiers are fixed instead of random, so every run works with the same data.
        subject->setIdentifier(platform::Uuid::fromString(QStringLiteral("5E1F0000-0000-4000-8000-000000000001")));
        subject->setState(0);
        auto owned = std::make_shared<LIBook>();
        owned->takeStoredValueForKey(platform::Value(QStringLiteral("Blue Harbour")), QStringLiteral("title"));
        // Results made with this same ASIN are the ones that count as already in the library; both
        // scenes include one.
        owned->takeStoredValueForKey(platform::Value(QStringLiteral("B00OWNED00")), QStringLiteral("asin"));
        owned->setIdentifier(platform::Uuid::fromString(QStringLiteral("5E1F0000-0000-4000-8000-000000000002")));
        owned->setState(0);
        library->addItemsFromArray({subject, owned});
        subject->setPlainCoverImageData(platform::Value(flatCover(QColor(230, 200, 120))));
        // The controller holds the subject alone. The cast to the base class is needed because a
        // Value is made from an Object pointer.
        controller->setContent(platform::Value(
            platform::ValueArray{platform::Value(std::static_pointer_cast<platform::Object>(subject))}));
        // Index 0 is the subject, so a key path such as "selection.downloadedMedia" leads to the
        // list stored on it.
        controller->setSelectionIndexes(platform::IndexSet({0}));
    }
    // The shared pointer is cleared before the services member goes away, so it never points at a
    // destroyed object. Widgets declared after the Stage are already gone by then.
    ~Stage()
    {
        LIShowMediaServices::setShared(nullptr);
        LILibrary::flushSharedLibraryReference();
    }

    // T picks the kind of item and creatorKey must suit it: "author" for a book, "director" for a
    // movie. The result is not added to the library; it only gets the subject as its parent. Use a
    // different n for each result of a Stage, since the identifier is made from it.
    template <class T = LIBook>
    std::shared_ptr<LIMedia> result(const char *title, const char *creatorKey, const char *creator, const char *country,
                                    const char *asin, int n)
    {
        auto m = std::make_shared<T>();
        // Titles and creators are read as UTF-8, which "Atlas der Flüsse" needs; country codes and
        // ASINs are plain ASCII.
        m->takeStoredValueForKey(platform::Value(QString::fromUtf8(title)), QStringLiteral("title"));
        m->takeStoredValueForKey(platform::Value(QString::fromUtf8(creator)), QString::fromLatin1(creatorKey));
        m->takeStoredValueForKey(platform::Value(QString::fromLatin1(country)), QStringLiteral("countryCode"));
        m->takeStoredValueForKey(platform::Value(QString::fromLatin1(asin)), QStringLiteral("asin"));
        // Pads n to 11 digits behind a fixed 1, giving the 12 digits of the last group: 3 becomes
        // 100000000003. The leading 1 keeps results apart from the two books of the constructor,
        // whose last group starts with 0.
        m->setIdentifier(
            platform::Uuid::fromString(QStringLiteral("5E1F0000-0000-4000-8000-1%1").arg(n, 11, 10, QLatin1Char('0'))));
        m->setParentMedium(subject.get());
        return m;
    }
    // Replaces the whole list under the key on the subject; an empty list stores an empty array,
    // not a null value.
    void setList(const QString &key, const std::vector<std::shared_ptr<LIMedia>> &list)
    {
        platform::ValueArray a;
        for (const auto &i : list)
            a.push_back(platform::Value(std::static_pointer_cast<platform::Object>(i)));
        subject->setValue(platform::Value(a), key, false);
    }
};

// The control with its picker and buttons, as on screen.
inline QImage paintControl(LIShowMediaControl &control)
{
    // Takes the control's size at this moment, so layout has to be finished first. Magenta stays
    // visible wherever the control leaves a pixel unpainted.
    QImage img(control.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    control.render(&img);
    return img;
}

// folder: where a scene may put its library.
inline std::vector<Scene> scenes(const QString &folder)
{
    std::vector<Scene> out;
    // The folder is captured by value because the function runs after scenes() has returned. Each
    // scene adds its own subfolder, so their libraries do not mix.
    out.push_back({"medialist-picker.png", 110, [folder] {
                       Stage stage(folder + QStringLiteral("/picker"));
                       // Owns the control as its parent and is declared after the Stage, so the
                       // control is deleted while the library and services still exist.
                       QWidget host;
                       host.resize(360, 300);
                       auto *control = new LIShowMediaControl(&host, true);
                       control->setLibraryDocument(nullptr, stage.library.get());
                       control->setMaximumWidth(360);
                       // Bound before the list is set; the control is handed the results by no
                       // other route than this binding.
                       control->bindValue(stage.controller, QStringLiteral("selection.downloadedMedia"));
                       // The first match shares its ASIN with the owned book. The others vary
                       // title, country and kind, so the picker has a second country and a movie
                       // to deal with.
                       stage.setList(QStringLiteral("downloadedMedia"),
                                     {stage.result("Blue Harbour", "author", "Cara Writer", "us", "B00OWNED00", 1),
                                      stage.result("Atlas of Rivers", "author", "Ann Author", "us", "B000000001", 2),
                                      stage.result("Atlas der Flüsse", "author", "Ann Author", "de", "B000000002", 3),
                                      stage.result<LIMovie>("Atlas of Rivers: the Film", "director", "Dee Director",
                                                            "us", "B000000003", 4)});
                       host.show();
                       // Lets the events queued by show() run, so that the button positions below
                       // are worked out from settled sizes.
                       QCoreApplication::processEvents();
                       control->redoButtonPositions();
                       return paintControl(*control);
                   }});
    out.push_back({"recommendations.png", 110, [folder] {
                       Stage stage(folder + QStringLiteral("/similar"));
                       // Set before the pane exists, unlike in the picker scene, so the pane finds
                       // the list complete when it wakes.
                       stage.setList(
                           QStringLiteral("similarProducts"),
                           {stage.result("Rivers of the North", "author", "Ann Author", "us", "B000000011", 11),
                            stage.result("Blue Harbour", "author", "Cara Writer", "us", "B00OWNED00", 12),
                            stage.result<LIMovie>("Deltas", "director", "Dee Director", "us", "B000000013", 13)});
                       auto detailsView = std::make_shared<LIDetailsView>();
                       detailsView->setLibrary(stage.library.get());
                       QScrollArea scroll;
                       // The pane keeps its own size instead of being stretched to the viewport.
                       scroll.setWidgetResizable(false);
                       scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                       scroll.resize(380, 340);
                       // Created without a parent; setWidget below hands it to the scroll area,
                       // which deletes it.
                       auto *pane = new LISimilarItemsDetailFieldsHoldingView;
                       pane->resize(380, 340);
                       pane->setController(stage.controller);
                       pane->setDetailsView(detailsView);
                       // Called by hand, as no nib is loaded here, and only after the controller
                       // and details view are in place.
                       pane->awakeFromNib();
                       scroll.setWidget(pane);
                       scroll.show();
                       // One pass may queue further work, so events and the run loop are drained
                       // before each new layout. The count is fixed, which keeps the steps the
                       // same on every run.
                       for (int i = 0; i < 3; ++i) {
                           QCoreApplication::processEvents();
                           platform::RunLoop::main().runPending();
                           pane->relayoutOrderedDetailFields();
                       }
                       // Grabs only the visible part, without the scroll area's frame; rows below
                       // the viewport's lower edge are not in the picture.
                       return scroll.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                   }});
    return out;
}

}  // namespace medialistscenes
