#pragma once

// Every location of the program comes from here. The roots are read from the environment at
// each call (HOME and the XDG variables), so tests can point them at a temporary folder.
// Folders are answered as paths; nothing here creates them unless it says so.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform::paths {

// The program's folder name inside the XDG roots.
inline const QString ProgramFolderName = QStringLiteral("Vellowick Library");

QString home();
// The XDG base folders: the variable when it holds an absolute path, else the default under HOME.
QString dataHome();    // ~/.local/share
QString configHome();  // ~/.config
QString cacheHome();   // ~/.cache
QString stateHome();   // ~/.local/state

// The library folder: $XDG_DATA_HOME/Vellowick Library.
QString libraryFolder();
// The caches root: $XDG_CACHE_HOME (what the Mac calls ~/Library/Caches).
QString cachesFolder();
// Crash and state files: $XDG_STATE_HOME/Vellowick Library.
QString logsFolder();
// XDG_DESKTOP_DIR from the environment, else from $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop.
QString desktopFolder();
// The freedesktop trash: $XDG_DATA_HOME/Trash (with files/ and info/ inside).
QString trashFolder();
// Where the user defaults live: $XDG_CONFIG_HOME/Vellowick Library.
QString configFolder();
// The address book: a folder of vCard files, $XDG_DATA_HOME/contacts.
QString contactsFolder();
// Calendar files: $XDG_DATA_HOME/calendars.
QString calendarsFolder();

// One folder per process, private to it (mode 0700), inside $XDG_RUNTIME_DIR when that is set
// and usable, else the system temporary folder. Created on first use; made again when the root
// changed or the folder vanished. Empty when it cannot be created.
QString privateTemporaryFolder();
// Removes the private temporary folder (at quit).
void removePrivateTemporaryFolder();

// Maps the Mac-style texts the program uses onto the roots above:
//   "~/Library/Application Support/X"  -> $XDG_DATA_HOME/X
//   "~/Library/Caches/X"               -> $XDG_CACHE_HOME/X
//   "~/Library/Logs/CrashReporter/X"   -> logsFolder()/X
//   "~/Library/Calendars/X"            -> calendarsFolder()/X
//   "~/Library/X" (anything else)      -> $XDG_DATA_HOME/X
//   "~/Desktop/X"                      -> desktopFolder()/X
//   "~/.Trash/X"                       -> trashFolder()/X
//   "~/X"                              -> HOME/X
// Anything not starting with "~" is answered unchanged.
QString mapMacPath(const QString &path);

// folder + "/" + name when name is exactly one name component; nothing when it is empty, ".",
// "..", or holds "/" or NUL, so a name from outside data cannot leave the folder.
std::optional<QString> childPath(const QString &folder, const QString &name);
bool isSingleNameComponent(const QString &name);

// Writes data to a temporary file beside path and renames it over path (QSaveFile), so a
// reader sees the old file or the new one, never a part. The folder must exist.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Copies a file, or a folder with everything inside it, never overwriting: fails when anything
// already exists at destination (a dangling link included). Links inside a folder are copied as
// links, never followed.
bool copyItem(const QString &source, const QString &destination, QString *error = nullptr);

// Removes a file, a link (never what it points to) or a folder with everything inside it,
// without following any symbolic link. Answers true when nothing is left at path (also when
// nothing was there). A path holding a ".." component, "/" or "." is refused.
bool removeRecursively(const QString &path, QString *error = nullptr);

// The entry names of a folder (without "." and ".."), sorted by UTF-16 units; hidden entries
// included. Filters as QDir's (Files, Dirs, ...).
QStringList sortedEntryNames(const QString &folder,
                             QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System);

// Modification date of what path names (following links), seconds since 1 January 2001;
// nothing when it does not exist.
std::optional<double> modificationDate(const QString &path);

}  // namespace platform::paths
