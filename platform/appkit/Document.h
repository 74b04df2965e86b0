#pragma once

// Documents, their window controllers and the document controller, over Qt Widgets.
//
// A window controller builds its window from a named window resource: a builder registered in
// code that makes the window and fills a table of named outlets (views and controllers). The
// owner's set-up then checks that every outlet it needs is connected. The controller owns its
// window; the document owns its window controllers; the document controller owns its documents.
// Main thread only.

#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/Printing.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UndoManager.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace platform {

class Document;
class DocumentController;
class WindowController;

// The named objects a window resource connects. A view or other QObject is held by QPointer (the
// window owns it); a controller object is held by the table.
class OutletTable {
public:
    void set(const QString &name, QObject *object);
    void set(const QString &name, std::shared_ptr<Object> object);

    bool contains(const QString &name) const;
    QStringList names() const;
    QObject *qobject(const QString &name) const;
    std::shared_ptr<Object> object(const QString &name) const;

    template <typename T>
    T *widget(const QString &name) const
    {
        return qobject_cast<T *>(qobject(name));
    }
    template <typename T>
    std::shared_ptr<T> objectAs(const QString &name) const
    {
        return std::dynamic_pointer_cast<T>(object(name));
    }

    // The names among required that are not connected (a widget since destroyed counts as not).
    QStringList missing(const QStringList &required) const;
    // The window set-up's check: a missing outlet raises an internal-inconsistency assertion
    // naming the resource and the description ("nib hooked up wrong").
    void checkConnected(const QStringList &required, const QString &file, const QString &description) const;

private:
    struct Entry {
        QPointer<QObject> qobject;
        bool isQObject = false;
        std::shared_ptr<Object> object;
    };
    QHash<QString, Entry> m_entries;
    QStringList m_order;
};

// What a builder gets: the owner the resource is loaded for (a document, a window controller,
// the application delegate) and the table to fill. The builder answers the top-level window
// (it may also be null for resources that hold only controllers or menus).
struct WindowResourceContext {
    QString name;
    Object *owner = nullptr;
    OutletTable &outlets;
};
using WindowBuilder = std::function<QWidget *(WindowResourceContext &context)>;

class WindowResources {
public:
    static void registerBuilder(const QString &name, WindowBuilder builder);
    static void unregisterBuilder(const QString &name);
    static bool contains(const QString &name);
    // Builds the resource; the window (if any) is also the outlet "window". Raises an
    // internal-inconsistency assertion for a name nobody registered.
    static QWidget *load(const QString &name, Object *owner, OutletTable &outlets);
    // Runs after every load (the localisation of window texts hooks in here).
    using LoadHook = std::function<void(const QString &name, QWidget *window, OutletTable &outlets)>;
    static void setLoadHook(LoadHook hook);
};

class WindowController : public Object, public ActionTarget {
    VQ_OBJECT(WindowController, Object, ClassDescriptor)
public:
    // owner: the object the resource's outlets are meant for; null means the controller itself
    // (a document's controllers have the document as owner).
    explicit WindowController(QString windowResourceName = {}, Object *owner = nullptr);
    // A controller for a window made elsewhere; the controller takes it over.
    explicit WindowController(QWidget *window);
    ~WindowController() override;

    // The controller of a window (a top-level widget or any widget inside it).
    static WindowController *of(const QWidget *widget);

    const QString &windowResourceName() const { return m_resourceName; }
    Object *owner() const { return m_owner ? m_owner : const_cast<WindowController *>(this); }
    // Loads the window on first use.
    QWidget *window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    const OutletTable &outlets() const { return m_outlets; }

    Document *document() const { return m_document; }
    void setDocument(Document *document);

    // Shows the window, brings it to the front and makes it the key window.
    virtual void showWindow();
    // Closes the window without asking (the document's close uses it).
    virtual void close();

    // Closing the window closes the document too (it does when it is the document's last window
    // either way). Default NO.
    void setShouldCloseDocument(bool closes) { m_shouldCloseDocument = closes; }
    bool shouldCloseDocument() const { return m_shouldCloseDocument; }
    // The window's title for the document's display name; the title follows the name.
    virtual QString windowTitleForDocumentDisplayName(const QString &displayName) const { return displayName; }
    void synchronizeWindowTitleWithDocumentName();

protected:
    // Overridable steps of loading.
    virtual void windowWillLoad() {}
    virtual void windowDidLoad() {}
    // The window's close box: asks the document (when closing it) before the window goes.
    virtual void windowShouldClose(std::function<void(bool)> answer);

private:
    friend class WindowCloseWatcher;
    void attachWindow(QWidget *window);
    void handleCloseRequest();

    QString m_resourceName;
    Object *m_owner = nullptr;
    QPointer<QWidget> m_window;
    OutletTable m_outlets;
    Document *m_document = nullptr;
    bool m_shouldCloseDocument = false;
    bool m_closing = false;
    QObject *m_watcher = nullptr;
};

enum class ChangeType { Done, Undone, Redone, Cleared };

class Document : public Object, public ActionTarget {
    VQ_OBJECT(Document, Object, ClassDescriptor)
public:
    Document();
    ~Document() override;

    UndoManager &undoManager() { return *m_undoManager; }

    // --- File -----------------------------------------------------------------------------
    const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &path);
    const QString &fileType() const { return m_fileType; }
    void setFileType(const QString &type) { m_fileType = type; }
    // The file's name without folder, else "Untitled".
    virtual QString displayName() const;

    // Reading and writing go through the representation of a type; the defaults refuse.
    virtual std::optional<QByteArray> dataRepresentationOfType(const QString &type);
    virtual bool loadDataRepresentation(const QByteArray &data, const QString &type);
    // Reads the file through loadDataRepresentation; answers an error text, empty on success.
    virtual QString readFromFile(const QString &path, const QString &type);
    // Writes dataRepresentationOfType atomically; answers an error text, empty on success.
    virtual QString writeToFile(const QString &path, const QString &type);

    // --- Changes --------------------------------------------------------------------------
    virtual bool isDocumentEdited() const { return m_changeCount != 0; }
    // Counts a change (undone ones count back) and marks the windows as edited or not.
    virtual void updateChangeCount(ChangeType change);

    // --- Windows --------------------------------------------------------------------------
    // The resource of the document's main window; empty: makeWindowControllers makes none.
    virtual QString windowNibName() const { return {}; }
    // Default: one controller for windowNibName with the document as owner.
    virtual void makeWindowControllers();
    void addWindowController(std::shared_ptr<WindowController> controller);
    void removeWindowController(WindowController *controller);
    const std::vector<std::shared_ptr<WindowController>> &windowControllers() const { return m_windowControllers; }
    void showWindows();
    // The window sheets and alerts of the document attach to.
    QWidget *windowForSheet() const;
    // Around loading a window resource the document owns.
    virtual void windowControllerWillLoadNib(WindowController &controller) {}
    virtual void windowControllerDidLoadNib(WindowController &controller) {}

    // --- Closing --------------------------------------------------------------------------
    // Whether the document may close; answer runs once, maybe later (after a sheet). Default:
    // YES at once when not edited; else the presenter asks to save, not to save, or cancel.
    virtual void canCloseDocument(std::function<void(bool)> answer);
    // Closes every window and leaves its document controller. Asks nothing.
    virtual void close();

    // The paper and margins the document prints with (a copy of the shared settings at first).
    PrintInfo &printInfo() { return m_printInfo; }
    // Printing through the print operation; the default has nothing to print.
    virtual void printShowingPrintPanel(bool showPanels) {}

private:
    std::unique_ptr<UndoManager> m_undoManager;
    int m_undoObserver = 0;
    QString m_fileName;
    QString m_fileType;
    int m_changeCount = 0;
    std::vector<std::shared_ptr<WindowController>> m_windowControllers;
    bool m_closing = false;
    PrintInfo m_printInfo = PrintInfo::shared();
    friend class DocumentController;
    DocumentController *m_documentController = nullptr;  // the one holding the document
};

// What opening a document answers: the document, or the error text.
struct DocumentOpenResult {
    std::shared_ptr<Document> document;
    QString error;
    bool ok() const { return document != nullptr; }
};

class DocumentController : public Object, public ActionTarget {
    VQ_OBJECT(DocumentController, Object, ClassDescriptor)
public:
    using Factory = std::function<std::shared_ptr<Document>()>;

    DocumentController();
    ~DocumentController() override;

    // The program's document controller: the one installed at launch, else a plain one made on
    // first use.
    static DocumentController &shared();
    static std::shared_ptr<DocumentController> setShared(std::shared_ptr<DocumentController> controller);
    static DocumentController *installed();

    // Document types: a name, the file extensions (without dot) and how to make one. The first
    // registered is the default type.
    void registerDocumentType(const QString &type, const QStringList &extensions, Factory factory);
    QString defaultType() const;
    QString typeFromFileExtension(const QString &extension) const;

    const std::vector<std::shared_ptr<Document>> &documents() const { return m_documents; }
    virtual void addDocument(std::shared_ptr<Document> document);
    virtual void removeDocument(Document *document);
    // The document of the key window, or null.
    Document *currentDocument() const;
    Document *documentForWindow(const QWidget *window) const;
    Document *documentForFileName(const QString &path) const;

    std::shared_ptr<Document> makeUntitledDocumentOfType(const QString &type);
    // The "New" command: a document of the default type, added, its windows made and shown.
    virtual std::shared_ptr<Document> openUntitledDocumentAndDisplay(bool display);
    // The ordinary opening: a document already open for the file is shown again; else one of
    // the type the extension names is made and reads the file.
    virtual DocumentOpenResult openDocumentWithContentsOfURL(const QUrl &url, bool display);

    // Closes every document (each may refuse); answer gets whether all closed.
    void closeAllDocuments(std::function<void(bool)> answer);

private:
    struct Type {
        QString name;
        QStringList extensions;
        Factory factory;
    };
    std::vector<Type> m_types;
    std::vector<std::shared_ptr<Document>> m_documents;
};

}  // namespace platform
