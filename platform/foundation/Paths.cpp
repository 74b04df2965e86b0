/*
 * Works out where the program's folders lie from the environment, with defaults under the home
 * folder, and does the file work on them: copying, removing, atomic writing, listing. The folder
 * functions read the environment on each call and keep nothing; the one piece of shared state is
 * the private temporary folder, created on first request, guarded by a mutex and kept until its
 * root changes or it is removed explicitly. Operations that can fail return false or an empty
 * result, and several also fill an optional error text.
 */
#include "platform/foundation/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::paths {

namespace {

// A relative value counts as unset, so callers get either a cleaned absolute path or an empty
// string, which sends them to their default.
QString absoluteFromEnvironment(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return QString();
    return QDir::cleanPath(value);
}

QString xdgRoot(const char *name, const QString &defaultUnderHome)
{
    QString root = absoluteFromEnvironment(name);
    return root.isEmpty() ? home() + u'/' + defaultUnderHome : root;
}

// Adds a slash only where folder lacks one: "/" and "a" give "/a", not "//a". An empty rest
// returns folder unchanged.
QString join(const QString &folder, const QString &rest)
{
    if (rest.isEmpty())
        return folder;
    return folder.endsWith(u'/') ? folder + rest : folder + u'/' + rest;
}

// Reads errno, so nothing that may change it should run between the failed call and this one. The
// three-argument arg() substitutes in one pass, so a "%2" inside a path stays literal.
QString errnoText(const QString &what, const QString &path)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs: a quoted path, absolute or "$HOME/..."
// (the only forms that file allows); anything else is ignored.
QString desktopFromUserDirs()
{
    QFile file(configHome() + QStringLiteral("/user-dirs.dirs"));
    // The size limit keeps an oversized file from being read into memory whole; it is then treated
    // like a missing one.
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return QString();
    QString found;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1String("XDG_DESKTOP_DIR")))
            continue;
        // The name is 15 characters long. Requiring "=" next rejects longer names that merely
        // begin with it, such as XDG_DESKTOP_DIRS.
        QString rest = line.mid(15).trimmed();
        if (!rest.startsWith(u'='))
            continue;
        rest = rest.mid(1).trimmed();
        if (rest.size() < 2 || !rest.startsWith(u'"'))
            continue;
        QString value;
        bool closed = false;
        for (int i = 1; i < rest.size(); ++i) {
            QChar c = rest.at(i);
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value.
            if (c == u'\\' && i + 1 < rest.size()) {
                value += rest.at(++i);
            } else if (c == u'"') {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (!closed)
            continue;
        // mid(5) drops "$HOME" and keeps the slash: "$HOME/Bureau" becomes home() + "/Bureau". The
        // loop goes on after a match, so the last valid line wins.
        if (value == QLatin1String("$HOME") || value.startsWith(QLatin1String("$HOME/")))
            found = QDir::cleanPath(home() + value.mid(5));
        else if (value.startsWith(u'/'))
            found = QDir::cleanPath(value);
    }
    return found;
}

// ---- removal without following links: every step is relative to an open folder ----

bool removeAt(int dirfd, const char *name, const QString &display, QString *error)
{
    // The entry itself is examined, not a link's target, so a link to a folder is unlinked below
    // like a plain file. An entry that has already vanished counts as removed.
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, errnoText(QStringLiteral("Cannot examine"), display));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT)
            return true;
        setError(error, errnoText(QStringLiteral("Cannot remove"), display));
        return false;
    }
    // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the check above,
    // so the removal cannot wander into another tree.
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errnoText(QStringLiteral("Cannot open"), display));
        return false;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        setError(error, errnoText(QStringLiteral("Cannot list"), display));
        return false;
    }
    // The names are gathered before anything is deleted, because readdir need not give consistent
    // results while its folder is changing.
    std::vector<std::string> names;
    while (struct dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    // A failed child does not stop its siblings: removeAt stands left of && so it runs even once
    // ok is false. fd belongs to dir and must stay open until this loop ends, since the children
    // are removed relative to it.
    bool ok = true;
    for (const std::string &child : names)
        ok = removeAt(fd, child.c_str(), display + u'/' + QFile::decodeName(child.c_str()), error) && ok;
    ::closedir(dir);
    if (!ok)
        return false;
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    setError(error, errnoText(QStringLiteral("Cannot remove"), display));
    return false;
}

// Copies one item and, for a folder, recurses into its entries. followTopLink applies to the item
// named by the caller; entries below are passed false, so links inside a folder are recreated as
// links. The first failure ends the copy and leaves what was already copied in place.
bool copyInto(const QString &source, const QString &destination, bool followTopLink, QString *error)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(destination);
    struct stat st;
    int rc = followTopLink ? ::stat(src.constData(), &st) : ::lstat(src.constData(), &st);
    if (rc != 0) {
        setError(error, errnoText(QStringLiteral("Cannot examine"), source));
        return false;
    }
    // lstat also finds a dangling link at the destination, which stat would report as absent.
    struct stat existing;
    if (::lstat(dst.constData(), &existing) == 0) {
        setError(error, QStringLiteral("\"%1\" already exists").arg(destination));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        // One byte is kept back for the terminator, which readlink does not write. Where the file
        // system reports a link size of 0, 255 bytes are assumed.
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(src.constData(), target.data(), target.size() - 1);
        if (n < 0) {
            setError(error, errnoText(QStringLiteral("Cannot read link"), source));
            return false;
        }
        target[size_t(n)] = 0;
        if (::symlink(target.data(), dst.constData()) != 0) {
            setError(error, errnoText(QStringLiteral("Cannot create link"), destination));
            return false;
        }
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        // QFile::copy refuses an existing destination and renames its temporary copy into place
        // without replacing, so a file appearing meanwhile is not overwritten either.
        QFile file(source);
        if (!file.copy(destination)) {
            setError(error,
                     QStringLiteral("Cannot copy \"%1\" to \"%2\": %3").arg(source, destination, file.errorString()));
            return false;
        }
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // The owner's permissions are added to the source's mode so that entries can be created
        // inside the copy of a read-only folder.
        if (::mkdir(dst.constData(), (st.st_mode & 07777) | S_IRWXU) != 0) {
            setError(error, errnoText(QStringLiteral("Cannot create folder"), destination));
            return false;
        }
        const QStringList names = sortedEntryNames(source);
        for (const QString &name : names)
            if (!copyInto(source + u'/' + name, destination + u'/' + name, false, error))
                return false;
        return true;
    }
    setError(error, QStringLiteral("\"%1\" is neither a file, a folder nor a link").arg(source));
    return false;
}

struct PrivateTemporary {
    std::mutex mutex;
    QString root;
    QString path;
};

// Allocated once and never freed, so the mutex and paths are still usable by code that runs during
// static destruction.
PrivateTemporary &privateTemporary()
{
    static auto *p = new PrivateTemporary;
    return *p;
}

QString temporaryRoot()
{
    // The runtime folder is taken only if it exists and is writable; otherwise Qt's general
    // temporary folder serves.
    const QString runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        QFileInfo info(runtime);
        if (info.isDir() && info.isWritable())
            return runtime;
    }
    return QDir::tempPath();
}

}  // namespace

// Never empty: an absolute HOME comes first, then the user's password entry, then the root folder.
QString home()
{
    QString value = absoluteFromEnvironment("HOME");
    if (!value.isEmpty())
        return value;
    if (struct passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QDir::cleanPath(QFile::decodeName(pw->pw_dir));
    return QDir::rootPath();
}

QString dataHome()
{
    return xdgRoot("XDG_DATA_HOME", QStringLiteral(".local/share"));
}
QString configHome()
{
    return xdgRoot("XDG_CONFIG_HOME", QStringLiteral(".config"));
}
QString cacheHome()
{
    return xdgRoot("XDG_CACHE_HOME", QStringLiteral(".cache"));
}
QString stateHome()
{
    return xdgRoot("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString libraryFolder()
{
    return join(dataHome(), ProgramFolderName);
}
// The cache root itself, with no program folder appended, unlike libraryFolder and logsFolder.
QString cachesFolder()
{
    return cacheHome();
}
QString logsFolder()
{
    return join(stateHome(), ProgramFolderName);
}
QString trashFolder()
{
    return join(dataHome(), QStringLiteral("Trash"));
}
QString configFolder()
{
    return join(configHome(), ProgramFolderName);
}
QString contactsFolder()
{
    return join(dataHome(), QStringLiteral("contacts"));
}
QString calendarsFolder()
{
    return join(dataHome(), QStringLiteral("calendars"));
}

// The environment variable wins over user-dirs.dirs, which wins over "Desktop" under the home
// folder.
QString desktopFolder()
{
    QString folder = absoluteFromEnvironment("XDG_DESKTOP_DIR");
    if (folder.isEmpty())
        folder = desktopFromUserDirs();
    if (folder.isEmpty())
        folder = join(home(), QStringLiteral("Desktop"));
    return folder;
}

// Returns the same folder on repeated calls while the root is unchanged and the folder is still a
// real one; if it was deleted or replaced by a link, a new one is made. An empty string means none
// could be created.
QString privateTemporaryFolder()
{
    PrivateTemporary &state = privateTemporary();
    std::lock_guard<std::mutex> lock(state.mutex);
    const QString root = temporaryRoot();
    if (!state.path.isEmpty() && state.root == root) {
        QFileInfo info(state.path);
        if (info.isDir() && !info.isSymLink())
            return state.path;
    }
    // The temporary root has moved since the last call, so the folder under the old root is
    // removed before it is forgotten.
    if (!state.path.isEmpty() && state.root != root)
        removeRecursively(state.path);
    state.path.clear();
    QTemporaryDir dir(join(root, ProgramFolderName + QStringLiteral("-XXXXXX")));
    if (!dir.isValid())
        return QString();
    // Without this the folder would be deleted when dir goes out of scope, before the caller could
    // use the returned path.
    dir.setAutoRemove(false);
    // QTemporaryDir makes it 0700 already; say so explicitly, since privacy is the point.
    if (::chmod(QFile::encodeName(dir.path()).constData(), S_IRWXU) != 0) {
        removeRecursively(dir.path());
        return QString();
    }
    state.root = root;
    state.path = dir.path();
    return state.path;
}

void removePrivateTemporaryFolder()
{
    PrivateTemporary &state = privateTemporary();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.path.isEmpty())
        removeRecursively(state.path);
    state.path.clear();
    state.root.clear();
}

QString mapMacPath(const QString &path)
{
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/")))
        return path;
    struct Mapping {
        const char *prefix;
        QString (*root)();
    };
    // The first match wins, so longer prefixes must stand before the shorter ones they contain:
    // with "~/Library" first, "~/Library/Caches/a" would land in dataHome() instead of
    // cacheHome().
    static const Mapping mappings[] = {
        {"~/Library/Application Support", dataHome},
        {"~/Library/Caches", cacheHome},
        {"~/Library/Logs/CrashReporter", logsFolder},
        {"~/Library/Calendars", calendarsFolder},
        {"~/Library", dataHome},
        {"~/Desktop", desktopFolder},
        {"~/.Trash", trashFolder},
        {"~", home},
    };
    for (const Mapping &m : mappings) {
        const QLatin1String prefix(m.prefix);
        if (path == prefix)
            return m.root();
        // The slash test keeps a prefix from matching part of a name: "~/Library2/a" passes over
        // "~/Library" and is mapped by "~" to "Library2/a" under home(). at() stays in range
        // because equality was handled just above.
        if (path.startsWith(prefix) && path.at(prefix.size()) == u'/')
            return join(m.root(), path.mid(prefix.size() + 1));
    }
    return path;
}

// Accepts a name that stays one level below its folder. A NUL is refused because system calls
// would end the path there and act on a shorter name.
bool isSingleNameComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
        !name.contains(QChar(0));
}

std::optional<QString> childPath(const QString &folder, const QString &name)
{
    if (!isSingleNameComponent(name) || folder.contains(QChar(0)))
        return std::nullopt;
    return join(folder, name);
}

// QSaveFile writes to a temporary file and commit() puts it in place of path, so a failure before
// that leaves an existing file as it was.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    if (file.write(data) != data.size()) {
        setError(error, QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// A link given as source is followed, so its target is what gets copied. An existing destination
// is refused, never merged or overwritten.
bool copyItem(const QString &source, const QString &destination, QString *error)
{
    if (source.contains(QChar(0)) || destination.contains(QChar(0))) {
        setError(error, QStringLiteral("Invalid path"));
        return false;
    }
    return copyInto(source, destination, true, error);
}

bool removeRecursively(const QString &path, QString *error)
{
    // A ".." anywhere is refused rather than resolved: "folder/sub/.." would remove the folder.
    const bool climbs = path.split(u'/').contains(QStringLiteral(".."));
    // cleanPath also drops a trailing slash, so "/a/link/" becomes "/a/link" and the link itself
    // is removed rather than the folder it points to.
    const QString clean = QDir::cleanPath(path);
    if (climbs || clean.isEmpty() || clean.contains(QChar(0)) || clean == QLatin1String("/") ||
        clean == QLatin1String(".")) {
        setError(error, QStringLiteral("Refusing to remove \"%1\"").arg(path));
        return false;
    }
    const int slash = clean.lastIndexOf(u'/');
    // Splits off the last name for removeAt: "x" gives ".", "/x" gives "/", and "/a/x" gives "/a".
    const QString parent = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : clean.left(slash));
    const QByteArray name = QFile::encodeName(clean.mid(slash + 1));
    // The folders leading to path may be links; only path itself and what is inside it are not followed.
    int dirfd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        // With no parent folder there is nothing to remove, which counts as success.
        if (errno == ENOENT)
            return true;
        setError(error, errnoText(QStringLiteral("Cannot open"), parent));
        return false;
    }
    bool ok = removeAt(dirfd, name.constData(), clean, error);
    ::close(dirfd);
    return ok;
}

// NoDotAndDotDot is added whatever filters the caller passes; copyInto relies on it, since "."
// would make its recursion endless.
QStringList sortedEntryNames(const QString &folder, QDir::Filters filters)
{
    QStringList names = QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::NoSort);
    // QString's operator< compares UTF-16 code units, independent of the locale.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives seconds, with fractions, counted from 978307200 s after the Unix epoch: 978307201500 ms
// becomes 1.5, and earlier times are negative. A missing file gives nullopt.
std::optional<double> modificationDate(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return double(info.lastModified().toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

}  // namespace platform::paths
