#pragma once

// A separate details window for one item: the item's cover under a header titled "Image", an
// edit switch, and a details view whose owner is this controller (it never shows a borrower's
// loan by itself). The window is the resource "DetailsWindow", built in code. The library
// document that opened it is reached through the program's document controller whenever it is
// needed, so that a document closed since is simply not there.

#include "platform/appkit/Document.h"

#include <memory>
#include <vector>

class LIDetailsView;
class LIHeaderMetalView;
class LILibrary;
class LIMedia;
struct LIDocumentHooks;

class LIDetailsWindowController : public platform::WindowController {
    VQ_OBJECT(LIDetailsWindowController, platform::WindowController, platform::ClassDescriptor)
public:
    static inline const QString WindowResourceName = QStringLiteral("DetailsWindow");

    LIDetailsWindowController();
    ~LIDetailsWindowController() override;
    // A controller for the item of the library; the window is made on first use.
    static std::shared_ptr<LIDetailsWindowController> create(const std::shared_ptr<LIMedia> &item,
                                                             const std::shared_ptr<LILibrary> &library);
    // Registers the window resource (idempotent).
    static void registerWindowResource();
    // Fills the library document's details-window, title-editing and tab hooks.
    static void install(LIDocumentHooks &hooks);

    static void declareKeys(platform::KeyTable<LIDetailsWindowController> &keys);

    const std::shared_ptr<LIMedia> &item() const { return m_item; }
    void setItem(const std::shared_ptr<LIMedia> &item);
    const std::shared_ptr<LILibrary> &library() const { return m_library; }
    void setLibrary(const std::shared_ptr<LILibrary> &library);
    bool isShowingBorrower() const { return false; }

    // The open library document whose library is this window's; null when there is none.
    platform::Document *libraryDocument() const;

    // Parts of the loaded window (null before it is loaded).
    LIHeaderMetalView *imageHeaderMetalView() const;
    std::shared_ptr<LIDetailsView> detailsView() const;

    // Keeps an observation of the window's parts for as long as the controller lives.
    void keepObservation(platform::Observation observation) { m_observations.push_back(std::move(observation)); }

protected:
    void windowDidLoad() override;

private:
    std::vector<platform::Observation> m_observations;
    std::shared_ptr<LIMedia> m_item;
    std::shared_ptr<LILibrary> m_library;
};
