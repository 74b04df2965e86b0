#pragma once

// Finds which known cataloguing applications are installed, offers them in the import sheet and
// in the start-library sheet on the library window, collects each chosen application's data
// files and hands them to the importer its source names, or to the document's file import. The
// start-library sheet also installs the sample library.
//
// The document is reached through LIImportDocument, which the shell implements (tests use a
// recording fake); every alert and sheet goes through the presenter.

#include "platform/foundation/Value.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class LILibrary;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDialog;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

// What the import reaches of the document that receives the items.
class LIImportDocument {
public:
    virtual ~LIImportDocument() = default;
    virtual LILibrary *library() = 0;
    // The document's own import of files (as dropped files).
    virtual void addItemsFromFilesAtPaths(const QStringList &paths) = 0;
    // Reads the library again from its folder.
    virtual void resetLibrary() = 0;
};

class LIImportFromApplicationsWindowController {
public:
    struct Application {
        QString name;  // the file name without ".app"
        QString path;
        bool on = true;
    };

    // competitors: the import sources (null: the "competitors" resource). currentDocument answers
    // the document that receives the items (the current or most recent one).
    LIImportFromApplicationsWindowController(std::function<LIImportDocument *()> currentDocument,
                                             platform::Value competitors = {});
    ~LIImportFromApplicationsWindowController();

    // Where "/Applications" is looked for (tests point it into their own folder).
    static void setSystemApplicationsFolder(const QString &folder);
    static QString systemApplicationsFolder();
    // The sample library's archive (empty: the program's resource).
    static void setSampleLibraryArchive(const QString &path);

    const std::vector<Application> &applications() const { return m_applications; }

    // The sheets, attached to window (null: application-modal).
    void markDisplayForCompetitorImportSheetAttachedToWindow(QWidget *window);
    void markDisplayForStartLibrarySheetAttachedToWindow(QWidget *window);

    // Actions of the sheets.
    void import();
    void cancelImport();
    void switchStartingMethod();
    void startLibrary();

    bool importFromOtherAppsIsChosen() const { return m_importFromOtherAppsIsChosen; }
    bool shouldDisplayLoadingIndicator() const { return m_shouldDisplayLoadingIndicator; }

    // The sheets as built (for the presenter and tests).
    QDialog *competitorImportWindow();
    QDialog *startLibraryWindow();

    // The data files of one application's source, in the order they are found.
    QStringList dataFilesForApplication(const Application &application) const;
    // Imports from the applications switched on, last to first. on[i] is application i's switch.
    void importCompetitorApplicationLibraries(const std::vector<bool> &on);
    // Unpacks the sample library beside the library folder and reloads it; false (after the
    // alert) when unpacking failed.
    bool importSampleLibrary();

    // The installed path of an application (the first that exists of "~/Applications" and the
    // system folder, each with ".app" first); null when it is not installed.
    static QString applicationIsInstalled(const QString &name);

private:
    void buildWindows();
    void fillMatrix(QWidget *matrix, QVBoxLayout *layout, std::vector<QCheckBox *> &cells, bool smallList);
    std::vector<bool> switches(const std::vector<QCheckBox *> &cells) const;
    void setImportFromOtherAppsIsChosen(bool chosen);
    void setShouldDisplayLoadingIndicator(bool shown);

    std::function<LIImportDocument *()> m_currentDocument;
    platform::Dictionary m_competitors;
    std::vector<Application> m_applications;
    bool m_importFromOtherAppsIsChosen = false;
    bool m_shouldDisplayLoadingIndicator = false;

    std::unique_ptr<QDialog> m_competitorImportWindow;
    std::unique_ptr<QDialog> m_startLibraryWindow;
    QWidget *m_applicationMatrix = nullptr;
    QVBoxLayout *m_applicationLayout = nullptr;
    std::vector<QCheckBox *> m_applicationCells;
    QWidget *m_smallApplicationMatrix = nullptr;
    QVBoxLayout *m_smallApplicationLayout = nullptr;
    std::vector<QCheckBox *> m_smallApplicationCells;
    QButtonGroup *m_startLibraryMatrix = nullptr;
    QLabel *m_pickApplicationsText = nullptr;
    QProgressBar *m_loadingIndicator = nullptr;
    bool m_applicationMatrixFilled = false;
    bool m_smallMatrixFilled = false;
};
