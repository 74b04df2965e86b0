/*
 * Puts an item pane on screen and lets a test drive it the way its window would. A test first
 * calls select(), which fills the array controller, and then makePane(), which ties that
 * controller and the shared details view to a new pane. After a change that moves rows, flush()
 * runs the waiting work and lays the rows out, and row(), field() and isShown() then find them by
 * key path. Links and lookups end in the services object that SetUp() installs, so a test reads
 * the outcome there or in the workspace.
 */
#pragma once

// A real library with items, an array controller of the selected ones, a details view and one
// item pane shown in a scroll area, plus a recording stand-in for the shop and lookup services.

#include "details/LIDetailFieldsHoldingView.h"
#include "details/VQDetailTextField.h"
#include "platform/appkit/ArrayController.h"
#include "platform/foundation/IndexSet.h"
#include "support/FakeWorkspace.h"
#include "support/LoanFixture.h"

#include <QCoreApplication>
#include <QScrollArea>

// Builds addresses from the item and the key; lookups change the item's title (undoably) as a
// finished lookup would.
class RecordingItemServices : public LIDetailItemServices {
public:
    // The page name becomes the path and the argument the fragment, so a test can tell which link
    // was built and from which value. For example page("author", "Writer") has the path "/author"
    // and the fragment "Writer".
    QUrl page(const QString &what, const QString &arg) const
    {
        QUrl u(QStringLiteral("https://shop.example/") + what);
        u.setFragment(arg);
        return u;
    }
    QUrl viewURL(const LIMedia &item) override { return page("view", item.valueForKey("title").toString()); }
    QUrl buyURL(const LIMedia &item) override { return page("buy", item.valueForKey("title").toString()); }
    QUrl viewUsingASINURL(const LIMedia &item) override { return page("asin", item.valueForKey("asin").toString()); }
    QUrl creatorSearchURL(const LIMedia &, const QString &key, const QString &name) override { return page(key, name); }
    QUrl sellURL(const LIMedia &, const QString &asin) override { return page("sell", asin); }
    QUrl usedItemsURL(const LIMedia &, const QString &asin) override { return page("used", asin); }
    QUrl otherEditionsURL(const LIMedia &, const QString &asin) override { return page("editions", asin); }
    QUrl seriesURL(const LIMedia &, const QString &series) override { return page("series", series); }
    QString displayHostnameForMedia(const std::vector<std::shared_ptr<LIMedia>> &) override
    {
        return QStringLiteral("Shop");
    }
    void downloadNewDetailsUsingASIN(LIMedia &item) override
    {
        // The entry is recorded at the moment of the lookup, so an empty list proves that a
        // deferred lookup has not run yet.
        lookedUp.append(QStringLiteral("asin:") + item.valueForKey("asin").toString());
        item.setValueForKey(platform::Value(QStringLiteral("Looked up")), QStringLiteral("genre"));
    }
    void downloadNewDetailsUsingEAN(LIMedia &item) override
    {
        lookedUp.append(QStringLiteral("ean:") + item.valueForKey("upc").toString());
    }
    void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &,
                                       platform::UndoManager &undoManager) override
    {
        // Gives "Find Item on Shop", a name distinct from that of a field edit, which lets a test
        // see which step is on top of the undo stack.
        undoManager.setActionName(QStringLiteral("Find Item on %1").arg(QStringLiteral("Shop")));
    }
    QStringList lookedUp;
};

class PaneFixture : public LoanFixture {
protected:
    void SetUp() override
    {
        LoanFixture::SetUp();
        // The shared pointer refers to a member of this fixture, so TearDown() has to clear it
        // before the fixture is destroyed.
        LIDetailItemServices::setShared(&services);
        controller = std::make_shared<platform::ArrayController>();
        detailsView = std::make_shared<LIDetailsView>();
        detailsView->setLibrary(library.get());
        scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->resize(360, 900);
    }
    void TearDown() override
    {
        // The scroll area owns the pane, so this deletes the pane first, while the services, the
        // controller and the library are still there for its destructor.
        scroll.reset();
        LIDetailItemServices::setShared(nullptr);
        controller.reset();
        LoanFixture::TearDown();
    }

    // Controller and details view are set before awakeFromNib(), so the pane has both when it
    // wakes. The scroll area takes ownership and deletes the pane it held before, so a pointer
    // from an earlier call is dead after the next one.
    template <class Pane>
    Pane *makePane()
    {
        auto *pane = new Pane;
        pane->resize(360, 900);
        pane->setController(controller);
        pane->setDetailsView(detailsView);
        pane->awakeFromNib();
        scroll->setWidget(pane);
        scroll->show();
        flush(pane);
        return pane;
    }
    // Replaces the content and then selects all of it: two items give the indexes 0 and 1, an
    // empty list gives an empty selection. The content goes in first because the indexes refer to
    // it.
    void select(const std::vector<std::shared_ptr<LIMedia>> &items)
    {
        platform::ValueArray objects;
        for (const auto &i : items)
            objects.push_back(platform::Value(std::static_pointer_cast<platform::Object>(i)));
        controller->setContent(platform::Value(objects));
        platform::IndexSet all;
        for (size_t i = 0; i < items.size(); ++i)
            all.add(i);
        controller->setSelectionIndexes(all);
    }
    static void flush(VQDetailFieldsHoldingView *pane)
    {
        // Events and pending run loop work come before the relayout, so the rows are laid out from
        // the state that work leaves behind.
        QCoreApplication::processEvents();
        platform::RunLoop::main().runPending();
        pane->relayoutOrderedDetailFields();
    }
    // The pane's list keeps the row alive, so the result is a borrowed pointer. It is null when no
    // row has this key path.
    static VQDetailFieldDescription *row(VQDetailFieldsHoldingView *pane, const QString &keyPath)
    {
        for (const auto &r : pane->orderedDetailFieldDescriptions())
            if (r->keyPath() == keyPath)
                return r.get();
        return nullptr;
    }
    static VQDetailTextField *field(VQDetailFieldsHoldingView *pane, const QString &keyPath)
    {
        auto *r = row(pane, keyPath);
        // Also null when the row's value view is some other kind of view, so callers check the
        // result before using it.
        return r ? qobject_cast<VQDetailTextField *>(r->valueView()) : nullptr;
    }
    static bool isShown(VQDetailFieldsHoldingView *pane, const QString &keyPath)
    {
        auto *r = row(pane, keyPath);
        // isHidden() looks at the view's own state, not at whether its parents are on screen. A
        // view placed at a negative x counts as not shown.
        return r && r->valueView() && !r->valueView()->isHidden() && r->valueView()->x() >= 0;
    }
    // Types text into the field as the user would: editing starts, the editor takes the text.
    static void type(VQDetailTextField *f, const QString &text)
    {
        f->beginEditing();
        // A failed assertion here leaves only type(), not the test that called it.
        ASSERT_TRUE(f->fieldEditor());
        // With the whole text selected, the insertion replaces the old value instead of adding to
        // it.
        f->fieldEditor()->selectAll();
        f->fieldEditor()->insertPlainText(text);
    }

    RecordingItemServices services;
    vltest::FakeWorkspace workspace;
    std::shared_ptr<platform::ArrayController> controller;
    std::shared_ptr<LIDetailsView> detailsView;
    std::unique_ptr<QScrollArea> scroll;
};
