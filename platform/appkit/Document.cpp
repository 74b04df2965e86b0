#include "platform/appkit/Document.h"

#include "platform/appkit/Presenter.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QWidget>

#include <algorithm>

namespace platform {

VQ_DEFINE_CLASS(WindowController)
VQ_DEFINE_CLASS(Document)
VQ_DEFINE_CLASS(DocumentController)

namespace {
const char *const controllerProperty = "vlWindowController";

// Set while a window's close box is being answered: the window must not be deleted inside its
// own close event.
int g_closeRequestDepth = 0;

QHash<QString, WindowBuilder> &builders()
{
    static auto *b = new QHash<QString, WindowBuilder>();
    return *b;
}

WindowResources::LoadHook &loadHook()
{
    static auto *h = new WindowResources::LoadHook();
    return *h;
}

std::shared_ptr<DocumentController> &sharedController()
{
    static auto *c = new std::shared_ptr<DocumentController>();
    return *c;
}
}  // namespace

// ---- OutletTable --------------------------------------------------------------------------

void OutletTable::set(const QString &name, QObject *object)
{
    if (!m_entries.contains(name))
        m_order.append(name);
    Entry &e = m_entries[name];
    e.qobject = object;
    e.isQObject = true;
    e.object.reset();
}

void OutletTable::set(const QString &name, std::shared_ptr<Object> object)
{
    if (!m_entries.contains(name))
        m_order.append(name);
    Entry &e = m_entries[name];
    e.qobject = nullptr;
    e.isQObject = false;
    e.object = std::move(object);
}

bool OutletTable::contains(const QString &name) const
{
    auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd())
        return false;
    return it->isQObject ? !it->qobject.isNull() : it->object != nullptr;
}

QStringList OutletTable::names() const
{
    return m_order;
}

QObject *OutletTable::qobject(const QString &name) const
{
    auto it = m_entries.constFind(name);
    return it == m_entries.constEnd() ? nullptr : it->qobject.data();
}

std::shared_ptr<Object> OutletTable::object(const QString &name) const
{
    auto it = m_entries.constFind(name);
    return it == m_entries.constEnd() ? nullptr : it->object;
}

QStringList OutletTable::missing(const QStringList &required) const
{
    QStringList result;
    for (const QString &name : required)
        if (!contains(name))
            result.append(name);
    return result;
}

void OutletTable::checkConnected(const QStringList &required, const QString &file, const QString &description) const
{
    const QStringList absent = missing(required);
    if (absent.isEmpty())
        return;
    log(QStringLiteral("%@: outlets not connected: %@"), {file, absent.join(QStringLiteral(", "))});
    throw Exception(InternalInconsistencyException, QStringLiteral("%1: %2").arg(file, description),
                    Dictionary{{QStringLiteral("missingOutlets"), Value(absent.join(QLatin1Char(',')))}});
}

// ---- WindowResources ----------------------------------------------------------------------

void WindowResources::registerBuilder(const QString &name, WindowBuilder builder)
{
    builders().insert(name, std::move(builder));
}

void WindowResources::unregisterBuilder(const QString &name)
{
    builders().remove(name);
}

bool WindowResources::contains(const QString &name)
{
    return builders().contains(name);
}

QWidget *WindowResources::load(const QString &name, Object *owner, OutletTable &outlets)
{
    auto it = builders().constFind(name);
    if (it == builders().constEnd())
        throw Exception(InternalInconsistencyException, QStringLiteral("No window resource named \"%1\"").arg(name));
    WindowResourceContext context{name, owner, outlets};
    QWidget *window = (*it)(context);
    if (window)
        outlets.set(QStringLiteral("window"), window);
    if (loadHook())
        loadHook()(name, window, outlets);
    return window;
}

void WindowResources::setLoadHook(LoadHook hook)
{
    loadHook() = std::move(hook);
}

// ---- WindowController ---------------------------------------------------------------------

class WindowCloseWatcher : public QObject {
public:
    WindowCloseWatcher(WindowController *controller, QObject *parent) : QObject(parent), m_controller(controller) {}
    WindowController *m_controller;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !m_controller || m_controller->m_closing)
            return false;
        // The close box: the window stays until the answer says it may go.
        event->ignore();
        WindowController *controller = m_controller;
        ++g_closeRequestDepth;
        guarded([controller] { controller->handleCloseRequest(); });
        --g_closeRequestDepth;
        return true;
    }
};

WindowController::WindowController(QString windowResourceName, Object *owner)
    : m_resourceName(std::move(windowResourceName)), m_owner(owner)
{
    addAction(QStringLiteral("performClose:"), [this](QObject *) {
        if (QWidget *w = window())
            w->close();
    });
}

WindowController::WindowController(QWidget *window) : WindowController(QString(), nullptr)
{
    attachWindow(window);
}

WindowController::~WindowController()
{
    if (!m_window)
        return;
    m_window->setProperty(controllerProperty, QVariant());
    if (auto *watcher = static_cast<WindowCloseWatcher *>(m_watcher))
        watcher->m_controller = nullptr;
    if (g_closeRequestDepth > 0) {
        m_window->hide();
        m_window->deleteLater();
    } else {
        delete m_window.data();
    }
}

WindowController *WindowController::of(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const QVariant v = widget->window()->property(controllerProperty);
    return v.isValid() ? reinterpret_cast<WindowController *>(v.value<quintptr>()) : nullptr;
}

void WindowController::attachWindow(QWidget *window)
{
    if (!window)
        return;
    m_window = window;
    window->setProperty(controllerProperty, QVariant::fromValue(quintptr(this)));
    auto *watcher = new WindowCloseWatcher(this, window);
    window->installEventFilter(watcher);
    m_watcher = watcher;
}

QWidget *WindowController::window()
{
    if (m_window || m_resourceName.isEmpty())
        return m_window;
    windowWillLoad();
    if (m_document)
        m_document->windowControllerWillLoadNib(*this);
    attachWindow(WindowResources::load(m_resourceName, owner(), m_outlets));
    windowDidLoad();
    if (m_document)
        m_document->windowControllerDidLoadNib(*this);
    synchronizeWindowTitleWithDocumentName();
    return m_window;
}

void WindowController::setDocument(Document *document)
{
    m_document = document;
    if (m_window)
        synchronizeWindowTitleWithDocumentName();
}

void WindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!m_window || !m_document)
        return;
    // "[*]" is where Qt shows the window's edited mark.
    m_window->setWindowTitle(windowTitleForDocumentDisplayName(m_document->displayName()) + QStringLiteral("[*]"));
    m_window->setWindowModified(m_document->isDocumentEdited());
}

void WindowController::showWindow()
{
    QWidget *w = window();
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
}

void WindowController::close()
{
    if (!m_window)
        return;
    m_closing = true;
    m_window->close();
    m_window->hide();
    m_closing = false;
}

void WindowController::windowShouldClose(std::function<void(bool)> answer)
{
    Document *doc = m_document;
    if (doc && (m_shouldCloseDocument || doc->windowControllers().size() == 1))
        doc->canCloseDocument(std::move(answer));
    else
        answer(true);
}

void WindowController::handleCloseRequest()
{
    // The answer may come later, from a sheet; by then the controller may be gone.
    std::weak_ptr<Object> weak = weak_from_this();
    const bool owned = !weak.expired();
    windowShouldClose([this, weak, owned](bool may) {
        if (!may || (owned && weak.expired()))
            return;
        Document *doc = m_document;
        if (doc && (m_shouldCloseDocument || doc->windowControllers().size() == 1)) {
            doc->close();
        } else {
            close();
            if (doc)
                doc->removeWindowController(this);
        }
    });
}

// ---- Document -----------------------------------------------------------------------------

Document::Document() : m_undoManager(std::make_unique<UndoManager>())
{
    addAction(
        QStringLiteral("saveDocument:"),
        [this](QObject *) {
            if (m_fileName.isEmpty())
                return;
            const QString error = writeToFile(m_fileName, m_fileType);
            if (!error.isEmpty()) {
                Alert alert;
                alert.title = error;
                Presenter::current().beginAlertSheet(alert, windowForSheet(), [](const AlertResult &) {});
            } else {
                updateChangeCount(ChangeType::Cleared);
            }
        },
        [this](ValidatedItem &) { return isDocumentEdited() && !m_fileName.isEmpty(); });
    addAction(QStringLiteral("printDocument:"), [this](QObject *) { printShowingPrintPanel(true); });
}

Document::~Document()
{
    for (auto &c : m_windowControllers)
        c->setDocument(nullptr);
}

void Document::setFileName(const QString &path)
{
    m_fileName = path;
    for (auto &c : m_windowControllers)
        c->synchronizeWindowTitleWithDocumentName();
}

QString Document::displayName() const
{
    if (m_fileName.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(m_fileName).fileName();
}

std::optional<QByteArray> Document::dataRepresentationOfType(const QString &)
{
    return std::nullopt;
}

bool Document::loadDataRepresentation(const QByteArray &, const QString &)
{
    return false;
}

QString Document::readFromFile(const QString &path, const QString &type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The document “%1” could not be opened.").arg(QFileInfo(path).fileName());
    if (!loadDataRepresentation(file.readAll(), type))
        return QStringLiteral("The document “%1” could not be read.").arg(QFileInfo(path).fileName());
    return {};
}

QString Document::writeToFile(const QString &path, const QString &type)
{
    const std::optional<QByteArray> data = dataRepresentationOfType(type);
    const QString failed = QStringLiteral("The document “%1” could not be saved.").arg(QFileInfo(path).fileName());
    if (!data)
        return failed;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit())
        return failed;
    return {};
}

void Document::updateChangeCount(ChangeType change)
{
    switch (change) {
    case ChangeType::Done:
    case ChangeType::Redone:
        ++m_changeCount;
        break;
    case ChangeType::Undone:
        --m_changeCount;
        break;
    case ChangeType::Cleared:
        m_changeCount = 0;
        break;
    }
    const bool edited = isDocumentEdited();
    for (auto &c : m_windowControllers)
        if (c->isWindowLoaded())
            c->window()->setWindowModified(edited);
}

void Document::makeWindowControllers()
{
    const QString name = windowNibName();
    if (name.isEmpty())
        return;
    addWindowController(std::make_shared<WindowController>(name, this));
}

void Document::addWindowController(std::shared_ptr<WindowController> controller)
{
    if (!controller ||
        std::find(m_windowControllers.begin(), m_windowControllers.end(), controller) != m_windowControllers.end())
        return;
    if (Document *old = controller->document(); old && old != this)
        old->removeWindowController(controller.get());
    controller->setDocument(this);
    m_windowControllers.push_back(std::move(controller));
}

void Document::removeWindowController(WindowController *controller)
{
    auto it = std::find_if(m_windowControllers.begin(), m_windowControllers.end(),
                           [&](const auto &c) { return c.get() == controller; });
    if (it == m_windowControllers.end())
        return;
    std::shared_ptr<WindowController> keep = *it;
    m_windowControllers.erase(it);
    keep->setDocument(nullptr);
}

void Document::showWindows()
{
    for (auto &c : std::vector<std::shared_ptr<WindowController>>(m_windowControllers))
        c->showWindow();
}

QWidget *Document::windowForSheet() const
{
    for (auto &c : m_windowControllers)
        if (c->isWindowLoaded())
            return c->window();
    return nullptr;
}

void Document::canCloseDocument(std::function<void(bool)> answer)
{
    if (!isDocumentEdited()) {
        answer(true);
        return;
    }
    Alert alert;
    alert.title = QStringLiteral("Do you want to save the changes you made in the document “%1”?").arg(displayName());
    alert.message = QStringLiteral("Your changes will be lost if you don't save them.");
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")};
    std::weak_ptr<Object> weak = weak_from_this();
    const bool owned = !weak.expired();
    Presenter::current().beginAlertSheet(alert, windowForSheet(), [this, weak, owned, answer](const AlertResult &r) {
        if (owned && weak.expired())
            return;
        if (r.button == 1) {
            answer(false);
        } else if (r.button == 2) {
            answer(true);
        } else {
            const QString error = m_fileName.isEmpty() ? QStringLiteral("The document has no file to save to.")
                                                       : writeToFile(m_fileName, m_fileType);
            if (error.isEmpty())
                updateChangeCount(ChangeType::Cleared);
            answer(error.isEmpty());
        }
    });
}

void Document::close()
{
    if (m_closing)
        return;
    m_closing = true;
    // Whoever holds the last reference (the document controller) may let go below.
    std::shared_ptr<Object> keep = weak_from_this().lock();
    for (auto &c : std::vector<std::shared_ptr<WindowController>>(m_windowControllers))
        c->close();
    for (auto &c : m_windowControllers)
        c->setDocument(nullptr);
    m_windowControllers.clear();
    if (m_documentController)
        m_documentController->removeDocument(this);
    m_closing = false;
}

// ---- DocumentController -------------------------------------------------------------------

DocumentController::DocumentController()
{
    addAction(
        QStringLiteral("newDocument:"), [this](QObject *) { openUntitledDocumentAndDisplay(true); },
        [this](ValidatedItem &) { return !m_types.empty(); });
    addAction(
        QStringLiteral("openDocument:"),
        [this](QObject *) {
            OpenPanelOptions options;
            for (const Type &t : m_types)
                options.allowedTypes += t.extensions;
            options.allowsMultipleSelection = true;
            const PanelResult chosen = Presenter::current().runOpenPanel(options);
            if (!chosen.ok)
                return;
            for (const QString &path : chosen.paths) {
                const DocumentOpenResult r = openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true);
                if (!r.ok()) {
                    Alert alert;
                    alert.title = r.error;
                    Presenter::current().runAlert(alert);
                }
            }
        },
        [this](ValidatedItem &) { return !m_types.empty(); });
}

DocumentController::~DocumentController()
{
    for (auto &d : m_documents)
        d->m_documentController = nullptr;
}

DocumentController &DocumentController::shared()
{
    std::shared_ptr<DocumentController> &s = sharedController();
    if (!s)
        s = std::make_shared<DocumentController>();
    return *s;
}

std::shared_ptr<DocumentController> DocumentController::setShared(std::shared_ptr<DocumentController> controller)
{
    std::shared_ptr<DocumentController> previous = std::move(sharedController());
    sharedController() = std::move(controller);
    return previous;
}

DocumentController *DocumentController::installed()
{
    return sharedController().get();
}

void DocumentController::registerDocumentType(const QString &type, const QStringList &extensions, Factory factory)
{
    m_types.push_back(Type{type, extensions, std::move(factory)});
}

QString DocumentController::defaultType() const
{
    return m_types.empty() ? QString() : m_types.front().name;
}

QString DocumentController::typeFromFileExtension(const QString &extension) const
{
    for (const Type &t : m_types)
        if (t.extensions.contains(extension, Qt::CaseInsensitive))
            return t.name;
    return {};
}

void DocumentController::addDocument(std::shared_ptr<Document> document)
{
    if (!document || std::find(m_documents.begin(), m_documents.end(), document) != m_documents.end())
        return;
    if (document->m_documentController && document->m_documentController != this)
        document->m_documentController->removeDocument(document.get());
    document->m_documentController = this;
    m_documents.push_back(std::move(document));
}

void DocumentController::removeDocument(Document *document)
{
    auto it = std::find_if(m_documents.begin(), m_documents.end(), [&](const auto &d) { return d.get() == document; });
    if (it == m_documents.end())
        return;
    std::shared_ptr<Document> keep = *it;
    m_documents.erase(it);
    keep->m_documentController = nullptr;
}

Document *DocumentController::documentForWindow(const QWidget *window) const
{
    WindowController *controller = WindowController::of(window);
    Document *doc = controller ? controller->document() : nullptr;
    auto it = std::find_if(m_documents.begin(), m_documents.end(), [&](const auto &d) { return d.get() == doc; });
    return it == m_documents.end() ? nullptr : doc;
}

Document *DocumentController::currentDocument() const
{
    return documentForWindow(Dispatcher::keyWindow());
}

Document *DocumentController::documentForFileName(const QString &path) const
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const auto &d : m_documents)
        if (!d->fileName().isEmpty() && QFileInfo(d->fileName()).absoluteFilePath() == wanted)
            return d.get();
    return nullptr;
}

std::shared_ptr<Document> DocumentController::makeUntitledDocumentOfType(const QString &type)
{
    for (const Type &t : m_types)
        if (t.name == type && t.factory) {
            std::shared_ptr<Document> doc = t.factory();
            if (doc)
                doc->setFileType(type);
            return doc;
        }
    return nullptr;
}

std::shared_ptr<Document> DocumentController::openUntitledDocumentAndDisplay(bool display)
{
    std::shared_ptr<Document> doc = makeUntitledDocumentOfType(defaultType());
    if (!doc)
        return nullptr;
    addDocument(doc);
    doc->makeWindowControllers();
    if (display)
        doc->showWindows();
    return doc;
}

DocumentOpenResult DocumentController::openDocumentWithContentsOfURL(const QUrl &url, bool display)
{
    DocumentOpenResult result;
    if (!url.isLocalFile()) {
        result.error = QStringLiteral("The document “%1” could not be opened.").arg(url.toDisplayString());
        return result;
    }
    const QString path = url.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    if (Document *open = documentForFileName(path)) {
        if (display)
            open->showWindows();
        result.document = std::static_pointer_cast<Document>(open->shared_from_this());
        return result;
    }
    const QString type = typeFromFileExtension(QFileInfo(path).suffix());
    std::shared_ptr<Document> doc = type.isEmpty() ? nullptr : makeUntitledDocumentOfType(type);
    if (!doc) {
        result.error =
            QStringLiteral("The document “%1” could not be opened. Vellowick Library cannot open files of this type.")
                .arg(name);
        return result;
    }
    const QString error = doc->readFromFile(path, type);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    doc->setFileName(path);
    addDocument(doc);
    doc->makeWindowControllers();
    if (display)
        doc->showWindows();
    result.document = doc;
    return result;
}

void DocumentController::closeAllDocuments(std::function<void(bool)> answer)
{
    // One at a time: each may ask through a sheet first.
    auto step = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakStep = step;
    *step = [this, answer, weakStep] {
        auto self = weakStep.lock();
        if (m_documents.empty()) {
            answer(true);
            return;
        }
        std::shared_ptr<Document> doc = m_documents.front();
        doc->canCloseDocument([this, doc, answer, self](bool may) {
            if (!may) {
                answer(false);
                return;
            }
            doc->close();
            removeDocument(doc.get());
            (*self)();
        });
    };
    (*step)();
}

}  // namespace platform
