/*
 * Checks how mounted volumes are found, announced and judged removable, without touching the
 * machine's real mounts. The mount table is passed in as bytes, the monitor is a static one whose
 * volumes the test sets by hand, and the removable check gets a temporary directory and a made-up
 * disk service.
 */
#include "platform/services/VolumeMonitor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

TEST(VolumeMonitorTest, MountTableLinesWithEscapesAndOptionalFields)
{
    // A varying number of optional fields stands before the lone "-": one, two and none in the
    // first three lines. The device must therefore be looked for after the "-" and not at a fixed
    // position. The last two lines lack the separator and are skipped.
    const QByteArray table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/kim/My\\040iPod rw,nosuid shared:30 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
        "41 22 0:5 / /run/media/kim/Back\\134slash rw - tmpfs tmpfs rw\n"
        "broken line\n"
        "42 22 0:6 / /no/separator rw shared:3 tmpfs none\n";
    const auto mounts = platform::parseMountInfo(table);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].first, QStringLiteral("/"));
    // Escapes in the table are octal: \040 is 32, a blank, and \134 is 92, a backslash.
    EXPECT_EQ(mounts[1].first, QStringLiteral("/media/kim/My iPod"));
    EXPECT_EQ(mounts[1].second, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(mounts[2].first, QStringLiteral("/run/media/kim/Back\\slash"));
}

TEST(VolumeMonitorTest, ChangesAreAnnouncedOncePerVolume)
{
    platform::StaticVolumeMonitor monitor;
    QStringList events;
    monitor.setMountHandler([&](const platform::Volume &v) { events << QStringLiteral("+") + v.path; });
    monitor.setUnmountHandler([&](const platform::Volume &v) { events << QStringLiteral("-") + v.path; });
    platform::Volume a{QStringLiteral("/media/a"), QStringLiteral("A"), {}, true, true, true};
    platform::Volume b{QStringLiteral("/media/b"), QStringLiteral("B"), {}, true, false, true};
    monitor.mount(a);
    monitor.mount(b);
    // The new list is compared with the current one: a is gone and is announced, b stays and
    // causes no event.
    monitor.setVolumes({b});
    // A path that is not mounted causes no event.
    monitor.unmount(QStringLiteral("/media/none"));
    monitor.unmount(b.path);
    EXPECT_EQ(events, (QStringList{"+/media/a", "+/media/b", "-/media/a", "-/media/b"}));
    EXPECT_FALSE(monitor.volumeAtPath(b.path));

    platform::VolumeMonitor *previous = platform::VolumeMonitor::setShared(&monitor);
    monitor.mount(a);
    ASSERT_TRUE(platform::VolumeMonitor::shared().volumeAtPath(a.path));
    EXPECT_EQ(platform::VolumeMonitor::shared().volumeAtPath(a.path)->name, QStringLiteral("A"));
    // The monitor lives on this test's stack, so the shared pointer must be put back before it is
    // destroyed.
    platform::VolumeMonitor::setShared(previous);
}

TEST(VolumeMonitorTest, TheDiskServicesAnswerDecidesRemovableElseTheSysfsFlag)
{
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    // Writes the flag as sysfs lays it out, one "removable" file in a directory per disk, with the
    // line break after the digit that the reader has to cope with.
    const auto flag = [&](const char *disk, const char *value) {
        QDir().mkpath(sys.filePath(QString::fromLatin1(disk)));
        QFile f(sys.filePath(QString::fromLatin1(disk) + QStringLiteral("/removable")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(value);
    };
    flag("vlstick", "1\n");
    flag("vlfixed", "0\n");
    // Builds a disk service that gives the same answer for every device; nullopt means it has
    // none, and then the flag file decides.
    const auto udisks = [](std::optional<bool> answer) { return [answer](const QString &) { return answer; }; };
    struct Case {
        const char *device;
        std::optional<bool> udisks;
        bool removable;
    } const cases[] = {
        {"/dev/vlstick", true, true},
        {"/dev/vlstick", false, false},  // the service knows a fixed drive, whatever sysfs says
        {"/dev/vlfixed", false, false},
        {"/dev/vlstick", std::nullopt, true},
        {"/dev/vlfixed", std::nullopt, false},
        {"/dev/vlnone", std::nullopt, false},
        {"tmpfs", true, false},
    };
    // Without an answer or a flag file, a device counts as fixed. "tmpfs" is no device path, so
    // even a yes from the service does not make it removable.
    for (const Case &c : cases)
        EXPECT_EQ(platform::deviceIsRemovable(QString::fromLatin1(c.device), udisks(c.udisks), sys.path()), c.removable)
            << c.device << " " << (c.udisks ? int(*c.udisks) : -1);
}
