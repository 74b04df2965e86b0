// The main of every test executable: a QApplication on the offscreen platform, and for each
// test a fresh temporary HOME with the XDG folders inside it, plus the registered hooks
// (test clock, log capture).

#include "support/TestHooks.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vltest {

static std::vector<TestHook> &hooks()
{
    static auto *h = new std::vector<TestHook>();
    return *h;
}

bool registerTestHook(TestHook hook)
{
    hooks().push_back(std::move(hook));
    return true;
}

static std::unique_ptr<QTemporaryDir> g_home;

QString testHome()
{
    return g_home ? g_home->path() : QString();
}

static void setPathVariable(const char *name, const QString &path)
{
    QDir().mkpath(path);
    qputenv(name, QFile::encodeName(path));
}

class FreshHomeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        g_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vltest-XXXXXX"));
        const QString home = g_home->path();
        setPathVariable("HOME", home);
        setPathVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
        setPathVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        setPathVariable("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
        setPathVariable("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
        setPathVariable("XDG_DESKTOP_DIR", home + QStringLiteral("/Desktop"));
        setPathVariable("XDG_RUNTIME_DIR", home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (auto &h : hooks())
            if (h.setUp)
                h.setUp();
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        for (auto it = hooks().rbegin(); it != hooks().rend(); ++it)
            if (it->tearDown)
                it->tearDown();
        g_home.reset();
    }
};

}  // namespace vltest

// The folders' class registrations, called when the program links the folder.
namespace vl {
__attribute__((weak)) void registerModelClasses();
__attribute__((weak)) void registerLookupClasses();
__attribute__((weak)) void registerShellClasses();
__attribute__((weak)) void registerViewsClasses();
__attribute__((weak)) void registerExchangeClasses();
}  // namespace vl

// A test program that needs the program's own application object defines this.
__attribute__((weak)) QApplication *vltestCreateApplication(int &argc, char **argv);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app(vltestCreateApplication ? vltestCreateApplication(argc, argv)
                                                              : new QApplication(argc, argv));
    // In launch order; one line each.
    const std::initializer_list<void (*)()> registrations = {
        vl::registerModelClasses,    vl::registerLookupClasses, vl::registerViewsClasses,
        vl::registerExchangeClasses, vl::registerShellClasses,
    };
    for (void (*registerClasses)() : registrations)
        if (registerClasses)
            registerClasses();
    ::testing::UnitTest::GetInstance()->listeners().Append(new vltest::FreshHomeListener);
    return RUN_ALL_TESTS();
}
