#pragma once

// The lookup panes on a real library with the real lookup layer: a stand-in application object
// and delegate with the flags the panes read, and a stand-in for the details view's tab choice
// (the forced-tab rule for one item, the user's tab, title editing on the product pane).

#include "details/LILookupPaneLookups.h"
#include "details/LINewItemPanel.h"
#include "details/PaneFixture.h"
#include "model/LIUnknownMedia.h"
#include "platform/foundation/NotificationCenter.h"

class FakeApplication : public platform::Object {
    VQ_OBJECT(FakeApplication, platform::Object, platform::ClassDescriptor)
public:
    static void declareKeys(platform::KeyTable<FakeApplication> &keys);
    void set(const QString &key, bool value) { setValueForKey(platform::Value(value), key); }

    bool sequenceGrabberIsAvailable = false;
    bool videoBarcodeScannerIsUp = false;
    bool usbWedgeScannerIsAvailable = false;
    bool networkIsUp = false;
};

// Shows one tab index at a time as the details view would for one selected item: the new-item
// panel while it waits, the lookup-in-progress pane while it loads, else the user's tab.
class TabHost : public LILookupPaneHost {
public:
    void setLastTabIndexTheUserActuallySelectedAndWasNotForcedInto(int index) override { userTab = index; }
    void editTitleField() override
    {
        ++editTitleCalls;
        if (tab == 0 || tab == 1) {
            detailsView->setIsEditingDetailView(true);
            tab = 0;
            if (product)
                product->editTitleField();
        } else if (tab == 4 && newItem) {
            newItem->editTitleField();
        }
    }
    void applyRule()
    {
        const platform::ValueArray selected = controller->selectedObjects();
        if (selected.size() != 1) {
            tab = 7;
            return;
        }
        const auto item = selected.front().objectAs<LIMedia>();
        if (item->isLoading())
            tab = 6;
        else if (item->isAtSomeStageInLookupProcess() || item->state() == 20 || item->state() == 30)
            tab = 4;
        else
            tab = unsigned(userTab) > 2 ? 0 : userTab;
    }
    void follow(std::shared_ptr<platform::ArrayController> c)
    {
        controller = std::move(c);
        const auto rule = [this](const platform::Change &) { applyRule(); };
        observations.push_back(platform::observe(controller, QStringLiteral("selectedObjects"), {}, rule));
        observations.push_back(platform::observe(controller, QStringLiteral("selection.state"), {}, rule));
        applyRule();
    }

    int tab = 0;
    int userTab = 0;
    int editTitleCalls = 0;
    std::shared_ptr<LIDetailsView> detailsView;
    std::shared_ptr<platform::ArrayController> controller;
    LIIntrinsicsDetailFieldsHoldingView *product = nullptr;
    LINewItemWizardDetailFieldsHoldingView *newItem = nullptr;
    std::vector<platform::Observation> observations;
};

class LookupPaneFixture : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        app = std::make_shared<FakeApplication>();
        LILookupPaneEnvironment::setApplicationObject([this] { return app.get(); });
        LILookupPaneEnvironment::setApplicationDelegate([this] { return app.get(); });
        LILookupPaneLookups::install();
        host.detailsView = detailsView;
        // As the library document does: an item replaced by another kind is selected in its place.
        classChange = platform::NotificationCenter::defaultCenter().addObserver(
            LIMediaDownloadingAndLookups::DidChangeClassNotification, nullptr, [this](const platform::Notification &n) {
                for (const auto &item : library->items())
                    if (item.get() == n.sender)
                        select({item});
            });
    }
    void TearDown() override
    {
        classChange.remove();
        host.observations.clear();
        scroll.reset();
        productScroll.reset();
        LILookupPaneServices::setShared(nullptr);
        LILookupPaneEnvironment::setApplicationObject({});
        LILookupPaneEnvironment::setApplicationDelegate({});
        app.reset();
        PaneFixture::TearDown();
    }

    // The new-item panel in edit mode (as on its tab), with the host's product pane beside it.
    LINewItemWizardDetailFieldsHoldingView *makeNewItemPanel()
    {
        detailsView->setIsEditingDetailView(true);
        auto *panel = makePane<LINewItemWizardDetailFieldsHoldingView>();
        panel->setLookupPaneHost(&host);
        host.newItem = panel;
        return panel;
    }
    void makeProductPane()
    {
        productScroll = std::make_unique<QScrollArea>();
        productScroll->resize(360, 900);
        auto *product = new LIIntrinsicsDetailFieldsHoldingView;
        product->resize(360, 900);
        product->setController(controller);
        product->setDetailsView(detailsView);
        product->awakeFromNib();
        productScroll->setWidget(product);
        productScroll->show();
        host.product = product;
        flush(product);
    }
    template <class T>
    std::shared_ptr<T> waiting(const QString &title, int state = -1)
    {
        auto m = std::make_shared<T>();
        m->takeStoredValueForKey(platform::Value(title), QStringLiteral("title"));
        m->takeStoredValueForKey(platform::Value(state), QStringLiteral("state"));
        vltest::inPass([&] { library->addItemsFromArray({m}); });
        return m;
    }
    static bool rowShown(const VQDetailFieldDescription *row)
    {
        return row && row->valueView() && !row->valueView()->isHidden() && row->valueView()->x() >= 0;
    }
    static bool buttonShown(const QAbstractButton *button) { return button && !button->isHidden() && button->x() >= 0; }

    std::shared_ptr<FakeApplication> app;
    TabHost host;
    std::unique_ptr<QScrollArea> productScroll;
    platform::NotificationCenter::Observation classChange;
};
