/*
 * Matches a table of import sources against the applications installed here and imports from those
 * the user ticks. The constructor settles the list once; both sheets make their check boxes from
 * it in the same order, so a box's position is the application's index right through to the
 * import. A source's description decides which files are collected, and these go to a named
 * importer or to the document's own file import. The sheets are built together on first use and
 * then kept, and the presenter's callback starts the work once a sheet has been accepted.
 */
#include "exchange/LIImportFromApplicationsWindowController.h"

#include "exchange/BDAlias.h"
#include "exchange/LIApplicationImporter.h"
#include "exchange/LIImporterSupport.h"
#include "model/LILibrary.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QVBoxLayout>

using platform::Value;

namespace {

// Hands out a reference, so the setter writes the very string that applicationIsInstalled reads.
// As a local static it is made on the first call and does not depend on the order in which files
// are initialised.
QString &systemApplicationsFolderSetting()
{
    static QString folder = QStringLiteral("/Applications");
    return folder;
}

QString &sampleArchiveSetting()
{
    static QString archive = QStringLiteral(":/sampleLibrary.tgz");
    return archive;
}

// A plain function, because the controller is not a QObject and inherits no tr of its own.
QString tr(const char *text)
{
    return platform::localizedString(QString::fromUtf8(text));
}

// Expands only "~" and "~/..."; a form such as "~other/x" is returned as it is. mid(1) keeps the
// slash: with the home "/Users/me", "~/Music/a.xml" becomes "/Users/me/Music/a.xml".
QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return platform::paths::home();
    if (path.startsWith(QLatin1String("~/")))
        return platform::paths::home() + path.mid(1);
    return path;
}

// The path is taken by value, so the replacement works on a copy. With "/Applications/Foo.app",
// "%@/Contents/a.xml" becomes "/Applications/Foo.app/Contents/a.xml"; a path without the mark is
// unchanged.
QString substituteApplication(QString path, const QString &applicationPath)
{
    return path.replace(QLatin1String("%@"), applicationPath);
}

// Kept when it exists, is not a folder and is readable.
bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && info.isReadable();
}

platform::Value readPreferences(const QString &fileName)
{
    // The name comes from the source table and is tested before it is joined to the folder. A
    // refused name and an unreadable file both give a nil value, so callers check for a
    // dictionary.
    if (!platform::paths::isSingleNameComponent(fileName))
        return {};
    const QString path = platform::paths::home() + QStringLiteral("/Library/Preferences/") + fileName;
    const platform::PropertyListResult r = platform::readPropertyListFile(path);
    if (!r.ok())
        return {};
    return r.value;
}

}  // namespace

// Affects only controllers made afterwards, since the constructor looks for the applications once
// and keeps the result.
void LIImportFromApplicationsWindowController::setSystemApplicationsFolder(const QString &folder)
{
    systemApplicationsFolderSetting() = folder;
}

QString LIImportFromApplicationsWindowController::systemApplicationsFolder()
{
    return systemApplicationsFolderSetting();
}

void LIImportFromApplicationsWindowController::setSampleLibraryArchive(const QString &path)
{
    // The fallback repeats the initial value in sampleArchiveSetting; the two must stay the same.
    sampleArchiveSetting() = path.isEmpty() ? QStringLiteral(":/sampleLibrary.tgz") : path;
}

QString LIImportFromApplicationsWindowController::applicationIsInstalled(const QString &name)
{
    if (!platform::paths::isSingleNameComponent(name))
        return {};
    // The user's own folder wins over the system one. For "Foo" the order is
    // ~/Applications/Foo.app, ~/Applications/Foo, /Applications/Foo.app, /Applications/Foo.
    // Existence is enough, as an application bundle is itself a folder.
    for (const QString &folder :
         {platform::paths::home() + QStringLiteral("/Applications"), systemApplicationsFolderSetting()}) {
        for (const QString &candidate : {name + QStringLiteral(".app"), name}) {
            const QString path = folder + QLatin1Char('/') + candidate;
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return {};
}

LIImportFromApplicationsWindowController::LIImportFromApplicationsWindowController(
    std::function<LIImportDocument *()> currentDocument, Value competitors)
    : m_currentDocument(std::move(currentDocument))
{
    // Nil selects the built-in table; a failed read is logged and construction goes on.
    if (competitors.isNil()) {
        const platform::PropertyListResult r =
            platform::readPropertyListFile(QStringLiteral(":/plists/competitors.plist"));
        if (!r.ok())
            platform::log("Could not read the import sources: %@", {Value(r.error)});
        competitors = r.value;
    }
    m_competitors = competitors.dictionary();
    // The order of this loop fixes the indexes that the check boxes and the switch vector use
    // later.
    for (const auto &[name, description] : m_competitors) {
        const QString path = applicationIsInstalled(name);
        if (!path.isEmpty())
            m_applications.push_back({name, path, true});
    }
}

LIImportFromApplicationsWindowController::~LIImportFromApplicationsWindowController() = default;

// A string description names one file; a dictionary picks one of four ways to search through its
// "mode". Any other description or mode gives an empty list, which the import takes as nothing to
// do.
QStringList LIImportFromApplicationsWindowController::dataFilesForApplication(const Application &application) const
{
    QStringList files;
    const Value description = m_competitors.value(application.name);
    if (description.isString()) {
        const QString path = substituteApplication(expandTilde(description.string()), application.path);
        if (isReadableFile(path))
            files << path;
        return files;
    }
    if (!description.isDictionary())
        return files;
    const QString mode = description[QStringLiteral("mode")].toString();
    // Only "%@" is replaced here. A leading "~" is not expanded, so the entry has to be absolute
    // or begin with the mark.
    if (mode == QLatin1String("useAbsolutePath")) {
        const QString path =
            substituteApplication(description[QStringLiteral("absolutePath")].toString(), application.path);
        if (isReadableFile(path))
            files << path;
    } else if (mode == QLatin1String("lookupDocumentsAndOpen")) {
        const Value preferences = readPreferences(description[QStringLiteral("preferencesFile")].toString());
        const Value records =
            preferences.isDictionary() ? preferences[QStringLiteral("NSRecentDocumentRecords")] : Value();
        // The preferences belong to another application, so the shape of each record is checked
        // level by level. A record that does not fit is skipped and the others still count.
        for (const Value &record : records.array()) {
            if (!record.isDictionary())
                continue;
            const Value locator = record[QStringLiteral("_NSLocator")];
            if (!locator.isDictionary())
                continue;
            const Value alias = locator[QStringLiteral("_NSAlias")];
            if (!alias.isData())
                continue;
            const auto aliasRecord = BDAlias::aliasWithData(alias.data());
            const QString path = aliasRecord ? aliasRecord->fullPath() : QString();
            // An alias can outlive its file, so a path that no longer leads to a readable file is
            // dropped.
            if (!path.isEmpty() && isReadableFile(path))
                files << path;
        }
    } else if (mode == QLatin1String("lookupLocationAndOpen")) {
        const Value preferences = readPreferences(description[QStringLiteral("preferencesFile")].toString());
        if (!preferences.isDictionary())
            return files;
        // The source names the preference key, and the value under that key is the folder.
        const Value location = preferences[description[QStringLiteral("keyForDataLocation")].toString()];
        if (!location.isString() || location.string().isEmpty())
            return files;
        // The stored path may come from another account or computer, so it is also tried under
        // this home folder. The tilde has to go first, because pathOnThisComputer leaves a path
        // without a leading slash alone.
        const QString folder = liimport::pathOnThisComputer(expandTilde(location.string()));
        const QString dataFile = description[QStringLiteral("dataFile")].toString();
        if (dataFile.isEmpty()) {
            // The location itself is the data (a folder for some importers), taken unchecked.
            files << folder;
        } else {
            const QString path = folder + QLatin1Char('/') + dataFile;
            if (isReadableFile(path))
                files << path;
        }
    } else if (mode == QLatin1String("search")) {
        const QString folder = substituteApplication(
            expandTilde(description[QStringLiteral("searchDirectory")].toString()), application.path);
        const QString extension = description[QStringLiteral("extensionFilter")].toString();
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return files;
        // Links are not followed, so a link to a parent folder cannot make the search endless.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The suffix is the text after the last dot and is compared with case: the filter
            // "xml" takes "a.xml" but not "a.XML". The filter is written without a dot, and an
            // empty one takes every file.
            if (!extension.isEmpty() && QFileInfo(path).suffix() != extension)
                continue;
            if (isReadableFile(path))
                files << path;
        }
        // The iterator promises no order; sorting makes repeated imports see the files in the same
        // sequence.
        std::sort(files.begin(), files.end());
    }
    return files;
}

void LIImportFromApplicationsWindowController::importCompetitorApplicationLibraries(const std::vector<bool> &on)
{
    // The test comes before the decrement, so three applications are visited as 2, 1, 0 and the
    // unsigned index never wraps inside the body.
    for (size_t i = m_applications.size(); i-- > 0;) {
        // A vector shorter than the list counts as off for the rest.
        if (i >= on.size() || !on[i])
            continue;
        const Application &application = m_applications[i];
        const Value description = m_competitors.value(application.name);
        if (description.isNil())
            continue;
        const QStringList files = dataFilesForApplication(application);
        if (files.isEmpty())
            continue;
        // Asked anew for each application, so the items go to the document that is current at that
        // moment. Without one the whole import ends, not just this application.
        LIImportDocument *document = m_currentDocument ? m_currentDocument() : nullptr;
        if (!document)
            return;
        const QString className =
            description.isDictionary() ? description[QStringLiteral("otherClassToParseWith")].toString() : QString();
        // A name under two characters counts as no importer. String descriptions and dictionaries
        // without the key therefore take the document's own file import.
        if (className.size() < 2) {
            document->addItemsFromFilesAtPaths(files);
            continue;
        }
        const LIApplicationImporter *importer = LIApplicationImporter::importerNamed(className);
        // An unknown importer skips this application only; the loop carries on.
        if (!importer)
            continue;
        LIImportedItems items = importer->importedItemsFromContentsAtPaths(files);
        if (items && !items->empty() && document->library())
            document->library()->addItemsFromArray(*items);
    }
}

bool LIImportFromApplicationsWindowController::importSampleLibrary()
{
    // absolutePath gives the containing folder: for a library folder "/a/b/Library" the archive is
    // unpacked in "/a/b".
    const QString destination = QFileInfo(platform::paths::libraryFolder()).absolutePath();
    const QString archive = sampleArchiveSetting();
    bool unpacked = false;
    // Declared outside the block because the alert may name the copy after the temporary file has
    // been removed.
    QString copyPath;
    {
        // tar reads a file: the archive is copied out of the resources to a private file.
        const QString cache = platform::paths::cachesFolder() + QLatin1Char('/') + platform::paths::ProgramFolderName;
        QDir().mkpath(cache);
        // The X marks are replaced to make a unique name, and the file is deleted when the block
        // ends, after tar has finished with it.
        QTemporaryFile copy(cache + QStringLiteral("/sampleLibrary-XXXXXX.tgz"));
        QFile source(archive);
        // The steps run in this order and stop at the first failure. In that case copyPath stays
        // empty and the alert names the archive instead.
        if (QDir().mkpath(destination) && copy.open() && source.open(QIODevice::ReadOnly)) {
            copy.write(source.readAll());
            // tar opens the copy by name in its own process, so bytes still in this object's
            // buffer would be missing from what it reads.
            copy.flush();
            copyPath = copy.fileName();
            platform::ProcessOptions options;
            // tar is given no target folder and unpacks into its working directory.
            options.workingDirectory = destination;
            options.timeout = 120;
            const platform::ProcessResult r =
                platform::runProcess(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-xzf"), copyPath}, options);
            unpacked = r.succeeded();
            if (!unpacked)
                platform::log("Unpacking the sample library failed: %@ %@",
                              {Value(r.errorText), Value(QString::fromLocal8Bit(r.standardError))});
        }
    }
    if (unpacked) {
        // Having no document is not a failure: the files are in place and only the reload is left
        // out.
        if (LIImportDocument *document = m_currentDocument ? m_currentDocument() : nullptr)
            document->resetLibrary();
        return true;
    }
    platform::Alert alert;
    alert.title = tr("Error Creating Sample Library");
    alert.message = platform::format(tr("Library failed to unarchive the file \"%@\" into \"%@\"."),
                                     {Value(copyPath.isEmpty() ? archive : copyPath), Value(destination)});
    alert.buttons = {tr("OK")};
    platform::Presenter::current().runAlert(alert);
    return false;
}

// --- Sheets ------------------------------------------------------------------------------------

void LIImportFromApplicationsWindowController::buildWindows()
{
    // Both windows are made in one pass, so testing the first covers both. Building again would
    // add second prototype rows to the cell vectors.
    if (m_competitorImportWindow)
        return;
    // The import sheet: a list of check boxes, one prototype row until it is filled.
    m_competitorImportWindow = std::make_unique<QDialog>();
    m_competitorImportWindow->setObjectName(QStringLiteral("competitorImportWindow"));
    m_competitorImportWindow->setWindowTitle(tr("Import from Other Applications"));
    auto *layout = new QVBoxLayout(m_competitorImportWindow.get());
    // The dialog takes its size from the layout, so it follows rows that are added or removed.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(tr("Choose the applications whose libraries you want to import:")));
    m_applicationMatrix = new QWidget;
    m_applicationMatrix->setObjectName(QStringLiteral("applicationMatrix"));
    m_applicationLayout = new QVBoxLayout(m_applicationMatrix);
    m_applicationLayout->setContentsMargins(0, 0, 0, 0);
    // The cell vectors hold plain pointers; the check boxes belong to the dialog through their Qt
    // parents.
    m_applicationCells.push_back(new QCheckBox(QStringLiteral("Application")));
    m_applicationLayout->addWidget(m_applicationCells.back());
    layout->addWidget(m_applicationMatrix);
    auto *buttons = new QDialogButtonBox;
    QPushButton *importButton = buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    importButton->setObjectName(QStringLiteral("import"));
    importButton->setDefault(true);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelImport"));
    // Ends the dialog with QDialog::Accepted, the code the sheet callback waits for.
    QObject::connect(buttons, &QDialogButtonBox::accepted, m_competitorImportWindow.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_competitorImportWindow.get(), &QDialog::reject);
    layout->addWidget(buttons);

    // The start-library sheet: three choices, the small list with its hint, the loading indicator.
    m_startLibraryWindow = std::make_unique<QDialog>();
    m_startLibraryWindow->setObjectName(QStringLiteral("startLibraryWindow"));
    m_startLibraryWindow->setWindowTitle(tr("Start Your Library"));
    auto *start = new QVBoxLayout(m_startLibraryWindow.get());
    start->setSizeConstraint(QLayout::SetFixedSize);
    start->addWidget(new QLabel(tr("How would you like to start your library?")));
    m_startLibraryMatrix = new QButtonGroup(m_startLibraryWindow.get());
    const char *choices[] = {"Start with an empty library", "Start with the sample library",
                             "Import from other applications"};
    // The row number becomes the button's id. startLibrary, switchStartingMethod and fillMatrix
    // compare with these ids, so the order of the choices must not change alone.
    for (int row = 0; row < 3; ++row) {
        auto *choice = new QRadioButton(tr(choices[row]));
        choice->setObjectName(QStringLiteral("startLibraryMatrix%1").arg(row));
        m_startLibraryMatrix->addButton(choice, row);
        start->addWidget(choice);
    }
    m_startLibraryMatrix->button(0)->setChecked(true);
    // idClicked reports the user's clicks, not setChecked, so the first state is set by hand at
    // the end of this method.
    QObject::connect(m_startLibraryMatrix, &QButtonGroup::idClicked, [this](int) { switchStartingMethod(); });
    m_pickApplicationsText = new QLabel(tr("Pick the applications to import from:"));
    m_pickApplicationsText->setObjectName(QStringLiteral("pickApplicationsText"));
    start->addWidget(m_pickApplicationsText);
    m_smallApplicationMatrix = new QWidget;
    m_smallApplicationMatrix->setObjectName(QStringLiteral("smallApplicationMatrix"));
    m_smallApplicationLayout = new QVBoxLayout(m_smallApplicationMatrix);
    m_smallApplicationLayout->setContentsMargins(16, 0, 0, 0);
    m_smallApplicationCells.push_back(new QCheckBox(QStringLiteral("Application")));
    m_smallApplicationLayout->addWidget(m_smallApplicationCells.back());
    start->addWidget(m_smallApplicationMatrix);
    m_loadingIndicator = new QProgressBar;
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    // An empty range makes the bar show activity without a percentage.
    m_loadingIndicator->setRange(0, 0);
    m_loadingIndicator->setVisible(false);
    start->addWidget(m_loadingIndicator);
    auto *startButtons = new QDialogButtonBox;
    QPushButton *startButton = startButtons->addButton(tr("Start"), QDialogButtonBox::AcceptRole);
    startButton->setObjectName(QStringLiteral("startLibrary"));
    startButton->setDefault(true);
    QObject::connect(startButtons, &QDialogButtonBox::accepted, m_startLibraryWindow.get(), &QDialog::accept);
    start->addWidget(startButtons);
    setImportFromOtherAppsIsChosen(false);
}

// Builds on demand, so the answer is not null. The controller keeps ownership, and until the sheet
// is first shown the list holds only the prototype row.
QDialog *LIImportFromApplicationsWindowController::competitorImportWindow()
{
    buildWindows();
    return m_competitorImportWindow.get();
}

QDialog *LIImportFromApplicationsWindowController::startLibraryWindow()
{
    buildWindows();
    return m_startLibraryWindow.get();
}

// Must run once per matrix, which the callers' flags ensure; a second run would repeat the rows
// and delete a real one. Every box starts ticked.
void LIImportFromApplicationsWindowController::fillMatrix(QWidget *matrix, QVBoxLayout *layout,
                                                          std::vector<QCheckBox *> &cells, bool smallList)
{
    if (m_applications.empty()) {
        // The import sheet does not get this far without applications, as its caller shows an
        // alert first.
        if (!smallList || !m_startLibraryMatrix->button(2))
            return;
        // Only "empty" and "sample" remain; the sheet loses the row, the hint and the list.
        QAbstractButton *row = m_startLibraryMatrix->button(2);
        // removeButton only takes the button out of the group; deleting it also removes it from
        // the layout. Id 2 can then no longer be the checked one.
        m_startLibraryMatrix->removeButton(row);
        delete row;
        m_pickApplicationsText->hide();
        matrix->hide();
        m_startLibraryWindow->adjustSize();
        return;
    }
    for (const Application &application : m_applications) {
        auto *cell = new QCheckBox(QFileInfo(application.name).completeBaseName());
        cell->setChecked(true);
        layout->addWidget(cell);
        cells.push_back(cell);
    }
    // The prototype row goes.
    delete cells.front();
    // Restores the match between cells and applications: [prototype, A, B] becomes [A, B], so cell
    // 0 belongs to application 0.
    cells.erase(cells.begin());
    matrix->adjustSize();
    matrix->window()->adjustSize();
}

// The result has one entry per application, whatever the number of cells; an application without a
// cell is off.
std::vector<bool> LIImportFromApplicationsWindowController::switches(const std::vector<QCheckBox *> &cells) const
{
    std::vector<bool> on;
    for (size_t i = 0; i < m_applications.size(); ++i)
        on.push_back(i < cells.size() && cells[i]->isChecked());
    return on;
}

void LIImportFromApplicationsWindowController::markDisplayForCompetitorImportSheetAttachedToWindow(QWidget *window)
{
    if (m_applications.empty()) {
        platform::Alert alert;
        alert.title = tr("Can't Import");
        alert.message = tr("There are no other recognizable applications installed to import from.");
        alert.buttons = {tr("OK")};
        platform::Presenter::current().runAlert(alert);
        return;
    }
    buildWindows();
    // Filled on the first showing only, so later showings keep the user's ticks.
    if (!m_applicationMatrixFilled) {
        fillMatrix(m_applicationMatrix, m_applicationLayout, m_applicationCells, false);
        m_applicationMatrixFilled = true;
    }
    // The callback uses this, so the controller must still exist when the sheet ends. Any code but
    // Accepted imports nothing.
    platform::Presenter::current().beginSheet(m_competitorImportWindow.get(), window, [this](int returnCode) {
        if (returnCode == QDialog::Accepted)
            import();
    });
}

void LIImportFromApplicationsWindowController::markDisplayForStartLibrarySheetAttachedToWindow(QWidget *window)
{
    // Shown even when no application was found, since the empty and sample choices need none.
    buildWindows();
    if (!m_smallMatrixFilled) {
        fillMatrix(m_smallApplicationMatrix, m_smallApplicationLayout, m_smallApplicationCells, true);
        m_smallMatrixFilled = true;
    }
    platform::Presenter::current().beginSheet(m_startLibraryWindow.get(), window, [this](int returnCode) {
        if (returnCode == QDialog::Accepted)
            startLibrary();
    });
}

void LIImportFromApplicationsWindowController::import()
{
    importCompetitorApplicationLibraries(switches(m_applicationCells));
}

void LIImportFromApplicationsWindowController::cancelImport()
{
    // Rejecting ends the sheet with a code its callback ignores. Before the windows are built
    // there is nothing to cancel.
    if (m_competitorImportWindow)
        m_competitorImportWindow->reject();
}

void LIImportFromApplicationsWindowController::switchStartingMethod()
{
    setImportFromOtherAppsIsChosen(m_startLibraryMatrix && m_startLibraryMatrix->checkedId() == 2);
}

void LIImportFromApplicationsWindowController::startLibrary()
{
    setShouldDisplayLoadingIndicator(true);
    const int row = m_startLibraryMatrix ? m_startLibraryMatrix->checkedId() : 0;
    // Row 0, the empty library, needs no work. The result of importSampleLibrary is not used,
    // because that method has already shown its alert.
    if (row == 1)
        importSampleLibrary();
    else if (row == 2)
        importCompetitorApplicationLibraries(switches(m_smallApplicationCells));
    setShouldDisplayLoadingIndicator(false);
}

void LIImportFromApplicationsWindowController::setImportFromOtherAppsIsChosen(bool chosen)
{
    // The choice is recorded even without widgets. Disabling the list keeps its ticks, which
    // startLibrary reads only for row 2.
    m_importFromOtherAppsIsChosen = chosen;
    if (m_smallApplicationMatrix)
        m_smallApplicationMatrix->setEnabled(chosen);
    if (m_pickApplicationsText)
        m_pickApplicationsText->setEnabled(chosen);
}

void LIImportFromApplicationsWindowController::setShouldDisplayLoadingIndicator(bool shown)
{
    // Kept apart from the widget, whose own isVisible would be false whenever its window is
    // hidden.
    m_shouldDisplayLoadingIndicator = shown;
    if (m_loadingIndicator)
        m_loadingIndicator->setVisible(shown);
}
