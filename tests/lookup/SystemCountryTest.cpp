// The system's region, read in child processes so that each row has an environment of its own.

#include "lookup/LIMediaServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char *const kLocaleVariables[] = {"LC_ALL",   "LC_ADDRESS", "LC_MONETARY", "LC_PAPER", "LC_MESSAGES",
                                        "LC_CTYPE", "LC_NUMERIC", "LANGUAGE",    "LANG"};

// Runs the system source's answer in a child with exactly the given locale variables.
std::string systemCountryIn(const std::vector<std::pair<const char *, const char *>> &environment)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        for (const char *name : kLocaleVariables)
            unsetenv(name);
        for (const auto &[name, value] : environment)
            setenv(name, value, 1);
        const QByteArray answer = LICountrySources().systemCountryCode().toLatin1() + '\n';
        const bool written = write(fds[1], answer.constData(), size_t(answer.size())) == answer.size();
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buffer[64];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty() || out.back() != '\n')
        return "<child failed>";
    out.pop_back();
    return out;
}

// Regression, issue 10: the country followed the interface language (LC_MESSAGES, LANGUAGE).
TEST(SystemCountryTest, RegionComesFromTheRegionalSettingsNeverTheLanguage)
{
    struct Row {
        std::vector<std::pair<const char *, const char *>> environment;
        const char *expected;
    };
    const Row rows[] = {
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_US:en"}}, "DE"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "DE"},
        // An English interface with German formats.
        {{{"LANG", "en_US.UTF-8"},
          {"LC_MONETARY", "de_DE.UTF-8"},
          {"LC_ADDRESS", "de_DE.UTF-8"},
          {"LC_PAPER", "de_DE.UTF-8"}},
         "DE"},
        {{{"LC_ALL", "en_US"}, {"LANGUAGE", "de:en"}}, "US"},
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_ADDRESS", "de_DE.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, "FR"},
        {{{"LC_ADDRESS", "ja_JP.UTF-8"}, {"LC_MONETARY", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "JP"},
        {{{"LC_MONETARY", "en_CA.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "CA"},
        {{{"LANG", "en_GB.UTF-8"}}, "GB"},
        {{{"LANG", "de_DE@euro"}}, "DE"},
        // An empty variable counts as unset.
        {{{"LC_ALL", ""}, {"LANG", "de_AT.UTF-8"}}, "AT"},
        // The first variable that is set decides, also when it names no territory.
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, ""},
        {{{"LANG", "de"}}, ""},
        {{{"LANG", "POSIX"}}, ""},
        {{{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}, ""},
        {{}, ""},
    };
    for (const Row &row : rows) {
        std::string label;
        for (const auto &[name, value] : row.environment)
            label += std::string(name) + "=" + value + " ";
        SCOPED_TRACE(label);
        EXPECT_EQ(systemCountryIn(row.environment), row.expected);
    }
}

}  // namespace
