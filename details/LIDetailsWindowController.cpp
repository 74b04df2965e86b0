#include "details/LIDetailsWindowController.h"

#include "details/LIDetailsView.h"
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/StringTable.h"
#include "shell/LIDocumentHooks.h"
#include "shell/LibraryDocument.h"
#include "views/MetalChrome.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using platform::Value;

VQ_DEFINE_CLASS(LIDetailsWindowController)

namespace {

const QString kItem = QStringLiteral("item");
const QString kLibrary = QStringLiteral("library");

// The item's cover at the medium scale, centred, redrawn when the cover changes.
class DetailsWindowCoverView : public QWidget {
public:
    explicit DetailsWindowCoverView(QWidget *parent) : QWidget(parent)
    {
        setMinimumSize(160, 200);
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
    }
    void setItem(const std::shared_ptr<LIMedia> &item)
    {
        m_item = item;
        m_observation.reset();
        if (item)
            m_observation = platform::observe(std::static_pointer_cast<platform::Object>(item),
                                              QStringLiteral("fancyCoverImageDataMedium"), {},
                                              [this](const platform::Change &) { update(); });
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        auto item = m_item.lock();
        if (!item)
            return;
        QPainter p(this);
        const QSizeF natural = item->fancyCoverSizeAtScale(1);
        if (natural.isEmpty())
            return;
        const QSizeF room = QSizeF(size()) - QSizeF(24, 24);
        const QSizeF shown = natural.scaled(room, Qt::KeepAspectRatio).boundedTo(natural);
        const QRectF rect(QPointF((width() - shown.width()) / 2, 12), shown);
        item->drawFancyCoverImageAtScale(&p, 1, nullptr, rect, true, nullptr);
    }

private:
    std::weak_ptr<LIMedia> m_item;
    platform::Observation m_observation;
};

QWidget *buildDetailsWindow(platform::WindowResourceContext &context)
{
    auto *controller = dynamic_cast<LIDetailsWindowController *>(context.owner);
    if (!controller)
        return nullptr;
    auto self = std::static_pointer_cast<platform::Object>(controller->shared_from_this());
    auto *window = new QWidget;
    window->setObjectName(LIDetailsWindowController::WindowResourceName);
    window->resize(620, 520);
    auto *row = new QHBoxLayout(window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(window);
    left->setFixedWidth(200);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    auto *header = new LIHeaderMetalView(left);
    header->setFixedHeight(LIDetailsView::HeaderHeight);
    column->addWidget(header);
    auto *cover = new DetailsWindowCoverView(left);
    cover->setItem(controller->item());
    column->addWidget(cover, 1);
    auto *edit = new QPushButton(platform::localizedString(QStringLiteral("Edit")), left);
    edit->setCheckable(true);
    column->addWidget(edit, 0, Qt::AlignHCenter);
    row->addWidget(left);

    // The controller presents the window controller's item to the view.
    auto objects = std::make_shared<platform::ObjectController>();
    objects->bindContent(self, kItem);
    if (controller->library())
        objects->setUndoManager(controller->library()->undoManager());
    auto details = LIDetailsView::create(self, objects, window, edit, QSize(420, 520));
    row->addWidget(details->widget(), 1);

    // The edit switch and the view's edit mode follow each other.
    std::weak_ptr<LIDetailsView> weak = details;
    QObject::connect(edit, &QPushButton::toggled, edit, [weak](bool on) {
        if (auto view = weak.lock())
            view->setUserRequestsEditingDetailView(on);
    });
    QPointer<QPushButton> editRef = edit;
    controller->keepObservation(platform::observe(std::static_pointer_cast<platform::Object>(details),
                                                  QStringLiteral("userRequestsEditingDetailView"), {},
                                                  [weak, editRef](const platform::Change &) {
                                                      auto view = weak.lock();
                                                      if (view && editRef)
                                                          editRef->setChecked(view->userRequestsEditingDetailView());
                                                  }));
    context.outlets.set(QStringLiteral("imageHeaderMetalView"), header);
    context.outlets.set(QStringLiteral("detailsView"), std::static_pointer_cast<platform::Object>(details));
    context.outlets.set(QStringLiteral("objectController"), std::static_pointer_cast<platform::Object>(objects));
    context.outlets.set(QStringLiteral("coverView"), cover);
    context.outlets.set(QStringLiteral("editButton"), edit);
    return window;
}

}  // namespace

void LIDetailsWindowController::declareKeys(platform::KeyTable<LIDetailsWindowController> &keys)
{
    keys.property(kItem, &LIDetailsWindowController::item, &LIDetailsWindowController::setItem)
        .manual(kItem)
        .property(kLibrary, &LIDetailsWindowController::library, &LIDetailsWindowController::setLibrary)
        .manual(kLibrary)
        .getter(QStringLiteral("isShowingBorrower"), &LIDetailsWindowController::isShowingBorrower);
}

LIDetailsWindowController::LIDetailsWindowController() : platform::WindowController(WindowResourceName, nullptr) {}

LIDetailsWindowController::~LIDetailsWindowController() = default;

std::shared_ptr<LIDetailsWindowController> LIDetailsWindowController::create(const std::shared_ptr<LIMedia> &item,
                                                                             const std::shared_ptr<LILibrary> &library)
{
    registerWindowResource();
    auto controller = std::make_shared<LIDetailsWindowController>();
    controller->setItem(item);
    controller->setLibrary(library);
    return controller;
}

void LIDetailsWindowController::registerWindowResource()
{
    if (!platform::WindowResources::contains(WindowResourceName))
        platform::WindowResources::registerBuilder(WindowResourceName, buildDetailsWindow);
}

void LIDetailsWindowController::setItem(const std::shared_ptr<LIMedia> &item)
{
    if (item == m_item)
        return;
    willChangeValueForKey(kItem);
    m_item = item;
    didChangeValueForKey(kItem);
}

void LIDetailsWindowController::setLibrary(const std::shared_ptr<LILibrary> &library)
{
    if (library == m_library)
        return;
    willChangeValueForKey(kLibrary);
    m_library = library;
    didChangeValueForKey(kLibrary);
}

void LIDetailsWindowController::windowDidLoad()
{
    outlets().checkConnected(
        {QStringLiteral("imageHeaderMetalView"), QStringLiteral("detailsView"), QStringLiteral("objectController")},
        WindowResourceName, QStringLiteral("nib hooked up wrong"));
    if (LIHeaderMetalView *header = imageHeaderMetalView())
        header->setTitle(platform::localizedString(QStringLiteral("Image")));
    if (m_item)
        window()->setWindowTitle(m_item->bestKnownTitleWithMediumType());
    // The title bar follows the item's title as it is edited.
    QPointer<QWidget> shown = window();
    keepObservation(platform::observe(std::static_pointer_cast<platform::Object>(shared_from_this()),
                                      QStringLiteral("item.title"), {}, [this, shown](const platform::Change &) {
                                          if (shown && m_item)
                                              shown->setWindowTitle(m_item->bestKnownTitleWithMediumType());
                                      }));
}

LIHeaderMetalView *LIDetailsWindowController::imageHeaderMetalView() const
{
    return outlets().widget<LIHeaderMetalView>(QStringLiteral("imageHeaderMetalView"));
}

std::shared_ptr<LIDetailsView> LIDetailsWindowController::detailsView() const
{
    return outlets().objectAs<LIDetailsView>(QStringLiteral("detailsView"));
}

platform::Document *LIDetailsWindowController::libraryDocument() const
{
    platform::DocumentController *documents = platform::DocumentController::installed();
    if (!documents || !m_library)
        return nullptr;
    for (const auto &document : documents->documents())
        if (document && document->valueForKey(QStringLiteral("library")).object().get() == m_library.get())
            return document.get();
    return nullptr;
}

void LIDetailsWindowController::install(LIDocumentHooks &hooks)
{
    registerWindowResource();
    hooks.makeDetailsWindowController =
        [](LibraryDocument &document,
           const std::shared_ptr<LIMedia> &item) -> std::shared_ptr<platform::WindowController> {
        if (!item)
            return nullptr;
        return create(item, document.sharedLibrary());
    };
    // The library window's own details view, once it has one with the document as its owner.
    hooks.editTitleField = [](LibraryDocument &document) {
        if (auto view = LIDetailsView::forOwner(&document))
            view->editTitleField();
    };
    hooks.takeDetailTabIndex = [](LibraryDocument &document, int tabIndex) {
        if (auto view = LIDetailsView::forOwner(&document)) {
            view->setValueForKey(Value(tabIndex),
                                 QStringLiteral("lastTabIndexTheUserActuallySelectedAndWasNotForcedInto"));
            view->setValueForKey(Value(tabIndex), QStringLiteral("detailTabViewSelectedIndex"));
        }
    };
}
