#pragma once

// Mounted volumes and their comings and goings, as the workspace's mount and unmount
// notifications and its file-system information give them. The system monitor reads
// /proc/self/mountinfo (re-read when the kernel marks it changed), takes the label and the
// read-only flag from QStorageInfo, and whether the drive is removable from UDisks2 over D-Bus,
// else from sysfs. Tests install a StaticVolumeMonitor whose volumes they set.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct Volume {
    QString path;    // the mount point
    QString name;    // the label, else the mount point's last component
    QString device;  // the mounted device ("/dev/sdb1"), empty when none
    bool removable = false;
    bool writable = false;
    // Mounted for the user (under /media, /run/media or by the desktop's disk service), so the
    // user may unmount it.
    bool unmountable = false;
};

class VolumeMonitor {
public:
    using Handler = std::function<void(const Volume &volume)>;

    virtual ~VolumeMonitor() = default;
    // The mounted volumes, in mount order.
    virtual std::vector<Volume> mountedVolumes() const = 0;
    // The volume mounted at path, when there is one.
    std::optional<Volume> volumeAtPath(const QString &path) const;

    // Called after a volume appeared or went; replaces any earlier handler.
    void setMountHandler(Handler handler) { m_mounted = std::move(handler); }
    void setUnmountHandler(Handler handler) { m_unmounted = std::move(handler); }

    // The installed monitor, else the system's (made on first use). Main thread.
    static VolumeMonitor &shared();
    // Installs a monitor (null: back to the system's); answers the one installed before.
    static VolumeMonitor *setShared(VolumeMonitor *monitor);

protected:
    // Compares old and new lists and calls the handlers for what changed.
    void announceChanges(const std::vector<Volume> &before, const std::vector<Volume> &after);

private:
    Handler m_mounted;
    Handler m_unmounted;
};

// Whether the device ("/dev/sdb1") is on a removable drive: what udisks answers for its name
// ("sdb1") when it knows it, else the flag in sysBlockRoot/<disk>/removable.
bool deviceIsRemovable(const QString &device, const std::function<std::optional<bool>(const QString &)> &udisks,
                       const QString &sysBlockRoot = QStringLiteral("/sys/block"));

// A monitor whose volumes are set by hand.
class StaticVolumeMonitor : public VolumeMonitor {
public:
    std::vector<Volume> mountedVolumes() const override { return m_volumes; }
    // Replaces the volumes and announces the difference.
    void setVolumes(std::vector<Volume> volumes);
    void mount(const Volume &volume);
    void unmount(const QString &path);

private:
    std::vector<Volume> m_volumes;
};

// The mount points of /proc/self/mountinfo text, in order, with their devices; octal escapes
// ("\040" for a space) decoded.
std::vector<std::pair<QString, QString>> parseMountInfo(const QByteArray &mountInfo);

}  // namespace platform
