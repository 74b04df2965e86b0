#include "platform/services/VolumeMonitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStorageInfo>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// "sdb1" -> "sdb": the disk a partition belongs to, as sysfs names it.
QString diskOfDevice(const QString &deviceName)
{
    const QString link = QFileInfo(QStringLiteral("/sys/class/block/") + deviceName).canonicalFilePath();
    if (!link.isEmpty() && QFileInfo::exists(link + QStringLiteral("/partition")))
        return QFileInfo(QFileInfo(link).absolutePath()).fileName();
    return deviceName;
}

bool removableFromUDisks(const QString &deviceName, bool *known)
{
    *known = false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    const QString service = QStringLiteral("org.freedesktop.UDisks2");
    QDBusInterface block(service, QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + deviceName,
                         QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    if (!block.isValid())
        return false;
    block.setTimeout(500);
    QDBusReply<QDBusVariant> drive =
        block.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive"));
    if (!drive.isValid())
        return false;
    const QString drivePath = drive.value().variant().value<QDBusObjectPath>().path();
    if (drivePath.isEmpty() || drivePath == QLatin1String("/"))
        return false;
    QDBusInterface driveProperties(service, drivePath, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    driveProperties.setTimeout(500);
    for (const char *property : {"Removable", "Ejectable"}) {
        QDBusReply<QDBusVariant> r = driveProperties.call(
            QStringLiteral("Get"), QStringLiteral("org.freedesktop.UDisks2.Drive"), QString::fromLatin1(property));
        if (!r.isValid())
            return false;
        *known = true;
        if (r.value().variant().toBool())
            return true;
    }
    return false;
}

bool isRemovable(const QString &device)
{
    return deviceIsRemovable(device, [](const QString &name) -> std::optional<bool> {
        bool known = false;
        const bool removable = removableFromUDisks(name, &known);
        return known ? std::optional<bool>(removable) : std::nullopt;
    });
}

// Reads the mount table and watches it: the kernel marks /proc/self/mountinfo changed (an
// exceptional condition for poll) whenever a mount comes or goes.
class SystemVolumeMonitor : public VolumeMonitor {
public:
    SystemVolumeMonitor()
    {
        m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        m_volumes = readVolumes();
        if (m_fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Exception);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
                std::vector<Volume> now = readVolumes();
                std::swap(now, m_volumes);
                announceChanges(now, m_volumes);
            });
        }
    }
    ~SystemVolumeMonitor() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    std::vector<Volume> mountedVolumes() const override { return m_volumes; }

private:
    std::vector<Volume> readVolumes() const
    {
        QFile file(QStringLiteral("/proc/self/mountinfo"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        std::vector<Volume> volumes;
        for (const auto &[path, device] : parseMountInfo(file.readAll())) {
            const bool forUser =
                path.startsWith(QLatin1String("/media/")) || path.startsWith(QLatin1String("/run/media/"));
            if (!forUser)
                continue;  // system mounts are no volumes of the user's
            Volume v;
            v.path = path;
            v.device = device;
            const QStorageInfo storage(path);
            v.name = storage.name().isEmpty() ? QFileInfo(path).fileName() : storage.name();
            v.writable = storage.isValid() && !storage.isReadOnly();
            v.unmountable = true;
            v.removable = isRemovable(device);
            volumes.push_back(std::move(v));
        }
        return volumes;
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Volume> m_volumes;
};

VolumeMonitor *&installed()
{
    static VolumeMonitor *monitor = nullptr;
    return monitor;
}

}  // namespace

bool deviceIsRemovable(const QString &device, const std::function<std::optional<bool>(const QString &)> &udisks,
                       const QString &sysBlockRoot)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return false;
    const QString name = QFileInfo(device).fileName();
    // The disk service's word holds, a "not removable" as much as a "removable".
    if (const std::optional<bool> answer = udisks ? udisks(name) : std::nullopt)
        return *answer;
    QFile flag(sysBlockRoot + QLatin1Char('/') + diskOfDevice(name) + QStringLiteral("/removable"));
    return flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1";
}

std::vector<std::pair<QString, QString>> parseMountInfo(const QByteArray &mountInfo)
{
    std::vector<std::pair<QString, QString>> mounts;
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        if (fields.size() < 10)
            continue;
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        mounts.emplace_back(unescapeMountField(fields[4]), unescapeMountField(fields[separator + 2]));
    }
    return mounts;
}

std::optional<Volume> VolumeMonitor::volumeAtPath(const QString &path) const
{
    for (const Volume &v : mountedVolumes())
        if (v.path == path)
            return v;
    return std::nullopt;
}

void VolumeMonitor::announceChanges(const std::vector<Volume> &before, const std::vector<Volume> &after)
{
    auto has = [](const std::vector<Volume> &list, const QString &path) {
        for (const Volume &v : list)
            if (v.path == path)
                return true;
        return false;
    };
    for (const Volume &v : before)
        if (!has(after, v.path) && m_unmounted)
            m_unmounted(v);
    for (const Volume &v : after)
        if (!has(before, v.path) && m_mounted)
            m_mounted(v);
}

VolumeMonitor &VolumeMonitor::shared()
{
    if (VolumeMonitor *m = installed())
        return *m;
    static SystemVolumeMonitor *system = new SystemVolumeMonitor;  // lives to the end of the process
    return *system;
}

VolumeMonitor *VolumeMonitor::setShared(VolumeMonitor *monitor)
{
    VolumeMonitor *previous = installed();
    installed() = monitor;
    return previous;
}

void StaticVolumeMonitor::setVolumes(std::vector<Volume> volumes)
{
    std::swap(volumes, m_volumes);
    announceChanges(volumes, m_volumes);
}

void StaticVolumeMonitor::mount(const Volume &volume)
{
    std::vector<Volume> now = m_volumes;
    now.push_back(volume);
    setVolumes(std::move(now));
}

void StaticVolumeMonitor::unmount(const QString &path)
{
    std::vector<Volume> now;
    for (const Volume &v : m_volumes)
        if (v.path != path)
            now.push_back(v);
    setVolumes(std::move(now));
}

}  // namespace platform
