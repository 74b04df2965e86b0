#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include "support/LogCapture.h"
#include "support/TestHooks.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using platform::Dictionary;
using platform::UserDefaults;
using platform::Value;
using platform::ValueArray;

namespace {

constexpr int Sentinel = UserDefaults::FirstRunSentinel;

QString preferencesFile()
{
    return UserDefaults::defaultFilePath();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(UserDefaults, FirstRunValuesReplaceOnlyTheSentinelInOrder)
{
    // A launch after the user chose a cover height and list mode before.
    {
        UserDefaults earlier(preferencesFile());
        earlier.setObject(Value(120), QStringLiteral("LICoverImageMaximumHeightInPixelsPreference"));
        earlier.setObject(Value(Sentinel), QStringLiteral("hideBook"));  // stored sentinel reads as sentinel
        ASSERT_TRUE(earlier.synchronize());
    }
    UserDefaults defaults(preferencesFile());
    defaults.registerDefaults({
        {QStringLiteral("LIItemsUseListModePreference"), Value(Sentinel)},
        {QStringLiteral("LICoverImageMaximumHeightInPixelsPreference"), Value(Sentinel)},
        {QStringLiteral("LISpeechRecognitionOffPreference"), Value(Sentinel)},
        {QStringLiteral("hideBook"), Value(Sentinel)},
        {QStringLiteral("hideInc"), Value(true)},
    });
    // Before the rule: the sentinel is a non-zero number, so it reads YES.
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("LIItemsUseListModePreference")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("LISpeechRecognitionOffPreference")), Sentinel);

    QStringList written;
    auto watch = defaults.observe(QString(), [&](const QString &key) { written << key; });
    defaults.writeFirstRunValues({
        {QStringLiteral("LIItemsUseListModePreference"), Value(false)},
        {QStringLiteral("LICoverImageMaximumHeightInPixelsPreference"), Value(84)},
        {QStringLiteral("LISpeechRecognitionOffPreference"), Value(true)},
        {QStringLiteral("hideBook"), Value(false)},
        {QStringLiteral("hideInc"), Value(false)},       // not registered with the sentinel
        {QStringLiteral("unregistered"), Value(false)},  // not registered at all
    });
    EXPECT_EQ(written, (QStringList{"LIItemsUseListModePreference", "LISpeechRecognitionOffPreference", "hideBook"}));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("LIItemsUseListModePreference")));
    EXPECT_TRUE(defaults.hasUserValue(QStringLiteral("LIItemsUseListModePreference")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("LICoverImageMaximumHeightInPixelsPreference")), 120);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("LISpeechRecognitionOffPreference")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("hideBook")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("hideInc")));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("hideInc")));
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("unregistered")).isNil());

    // The values are in the user domain: a second launch keeps them and writes nothing.
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults next(preferencesFile());
    next.registerDefaults({{QStringLiteral("LIItemsUseListModePreference"), Value(Sentinel)}});
    auto again = next.observe(QString(), [&](const QString &key) { ADD_FAILURE() << key.toStdString(); });
    next.writeFirstRunValues({{QStringLiteral("LIItemsUseListModePreference"), Value(true)}});
    EXPECT_FALSE(next.boolForKey(QStringLiteral("LIItemsUseListModePreference")));
}

TEST(UserDefaults, UserDomainOverRegistrationAndRemoval)
{
    UserDefaults defaults(QString{});
    const QString key = QStringLiteral("LICategoriesColumnWidthPreference");
    defaults.registerDefaults({{key, Value(131.0)}});
    EXPECT_EQ(defaults.doubleForKey(key), 131.0);
    EXPECT_FALSE(defaults.hasUserValue(key));

    defaults.setDouble(200.5, key);
    EXPECT_EQ(defaults.doubleForKey(key), 200.5);
    // Registering again does not hide the user's value.
    defaults.registerDefaults({{key, Value(99.0)}});
    EXPECT_EQ(defaults.doubleForKey(key), 200.5);
    EXPECT_EQ(defaults.registeredValue(key), Value(99.0));

    defaults.removeObjectForKey(key);
    EXPECT_EQ(defaults.objectForKey(key), Value(99.0));
    EXPECT_EQ(defaults.objectForKey(key).type(), Value::Type::Double);

    // nil stores nothing: it removes.
    defaults.setObject(Value("x"), QStringLiteral("free"));
    defaults.setObject(Value(), QStringLiteral("free"));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("free")));
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("free")).isNil());

    // Keys are case-sensitive.
    defaults.setObject(Value(1), QStringLiteral("Key"));
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("key")).isNil());

    const Dictionary all = defaults.dictionaryRepresentation();
    EXPECT_EQ(all.value(key), Value(99.0));
    EXPECT_EQ(all.value(QStringLiteral("Key")), Value(1));
    EXPECT_EQ(defaults.persistentDomain().count(), 1);
}

TEST(UserDefaults, GettersConvertLikeThePlatform)
{
    struct Row {
        const char *name;
        Value value;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        QString asString;
    };
    const Row rows[] = {
        {"YES", Value(true), true, 1, 1, "1"},
        {"NO", Value(false), false, 0, 0, "0"},
        {"sentinel", Value(Sentinel), true, Sentinel, Sentinel, "6666666"},
        {"zero", Value(0), false, 0, 0, "0"},
        {"negative", Value(-3), true, -3, -3, "-3"},
        {"double", Value(1.5), true, 1, 1.5, "1.5"},
        {"negative double", Value(-2.7), true, -2, -2.7, "-2.7"},
        {"small double", Value(0.25), true, 0, 0.25, "0.25"},
        {"float", Value(0.1f), true, 0, double(0.1f), "0.1"},
        {"string YES", Value("YES"), true, 0, 0, "YES"},
        {"string no", Value("no"), false, 0, 0, "no"},
        {"string true", Value("true"), true, 0, 0, "true"},
        {"string number", Value(" 42abc"), true, 42, 42, " 42abc"},
        {"string two lines", Value("118\n95"), true, 118, 118, "118\n95"},
        {"string decimal", Value("3.25"), true, 3, 3.25, "3.25"},
        {"string signed zeros", Value("-007"), true, -7, -7, "-007"},
        {"string zeros", Value("000"), false, 0, 0, "000"},
        {"empty string", Value(""), false, 0, 0, ""},
        {"array", Value(ValueArray{Value(1)}), false, 0, 0, QString()},
        {"dictionary", Value(Dictionary{{"a", Value(1)}}), false, 0, 0, QString()},
        {"date", Value::date(1000), false, 0, 0, QString()},
        {"data", Value(QByteArray("12")), false, 0, 0, QString()},
        {"absent", Value(), false, 0, 0, QString()},
    };
    UserDefaults defaults(QString{});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = QStringLiteral("key ") + QLatin1String(row.name);
        defaults.setObject(row.value, key);
        EXPECT_EQ(defaults.boolForKey(key), row.asBool);
        EXPECT_EQ(defaults.integerForKey(key), row.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(key), row.asDouble);
        EXPECT_EQ(defaults.stringForKey(key), row.asString);
        EXPECT_EQ(defaults.stringForKey(key).isNull(), row.asString.isNull());
        EXPECT_EQ(defaults.objectForKey(key), row.value);
    }
    defaults.setObject(Value(ValueArray{Value("a"), Value(2)}), QStringLiteral("arr"));
    defaults.setObject(Value(Dictionary{{"k", Value("v")}}), QStringLiteral("dict"));
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("arr")).size(), 2u);
    EXPECT_TRUE(defaults.arrayForKey(QStringLiteral("dict")).empty());
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("dict")).value("k"), Value("v"));
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("arr")).isEmpty());
    EXPECT_TRUE(defaults.dataForKey(QStringLiteral("arr")).isEmpty());
}

TEST(UserDefaults, EveryTypeSurvivesTheFile)
{
    const QByteArray allBytes = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
        return b;
    }();
    const std::pair<QString, Value> values[] = {
        {"bool yes", Value(true)},
        {"bool no", Value(false)},
        {"int one", Value(1)},
        {"int max", Value(std::numeric_limits<long long>::max())},
        {"int min", Value(std::numeric_limits<long long>::min())},
        {"int beyond double", Value(9007199254740993LL)},
        {"double one", Value(1.0)},
        {"double tenth", Value(0.1)},
        {"double big", Value(1e300)},
        {"double tiny", Value(5e-324)},
        {"double negative zero", Value(-0.0)},
        {"double infinity", Value(std::numeric_limits<double>::infinity())},
        {"float tenth", Value(0.1f)},
        {"string", Value(QString::fromUtf8("Caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\" \\ \n\t"))},
        {"empty string", Value("")},
        {"string with NUL", Value(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"))},
        {"date", Value::date(802008000.125)},
        {"negative date", Value::date(-978307200)},
        {"data", Value(allBytes)},
        {"empty data", Value(QByteArray())},
        {"null", Value::null()},
        {"uuid", Value(platform::Uuid::fromString(QStringLiteral("0D8F6A7E-1B2C-4D3E-8F90-A1B2C3D4E5F6")))},
        {"array",
         Value(ValueArray{Value(1), Value(1.0), Value(true), Value("1"), Value(ValueArray{}),
                          Value(ValueArray{Value::date(5)})})},
        {"dictionary",
         Value(Dictionary{{"z", Value(1)}, {"a", Value(2.5)}, {"m/n", Value(Dictionary{{"x", Value()}})}})},
        {"Library TableView Shelf A/B",
         Value(ValueArray{Value(Dictionary{{"key", Value("title")}, {"width", Value(120.5)}})})},
        {"Library SortDescriptor My Shelf/2 Key", Value("creator")},
        {"  spaces  around  ", Value(7)},
        {"dots.and\\backslash", Value(8)},
        {"", Value("empty key")},
        {QString::fromUtf8("\xf0\x9f\x93\x9a shelf"), Value(9)},
        {"UPPER", Value(10)},
        {"upper", Value(11)},
    };
    // The nested nil in "m/n" cannot be stored; take it out of the expectation.
    {
        UserDefaults defaults(preferencesFile());
        for (const auto &[key, value] : values)
            defaults.setObject(value, key);
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults fresh(preferencesFile());
    EXPECT_EQ(fresh.persistentDomain().count(), int(std::size(values)) - 1) << "the nil-holding dictionary is refused";
    for (const auto &[key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        const Value read = fresh.objectForKey(key);
        if (key == QLatin1String("dictionary")) {
            EXPECT_TRUE(read.isNil());
            continue;
        }
        EXPECT_EQ(read.type(), value.type());
        EXPECT_TRUE(read.isEqual(value)) << read.description().toStdString();
    }
    EXPECT_TRUE(std::signbit(fresh.doubleForKey(QStringLiteral("double negative zero"))));
    EXPECT_EQ(fresh.integerForKey(QStringLiteral("int beyond double")), 9007199254740993LL);
    EXPECT_NE(fresh.objectForKey(QStringLiteral("float tenth")), Value(0.1));

    // Order inside a dictionary and element kinds inside arrays are kept.
    const Dictionary ordered{{"z", Value(1)}, {"a", Value(2.5)}, {"b", Value(false)}};
    {
        UserDefaults defaults(preferencesFile());
        defaults.setObject(Value(ordered), QStringLiteral("ordered"));
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults again(preferencesFile());
    const Dictionary read = again.dictionaryForKey(QStringLiteral("ordered"));
    ASSERT_EQ(read.keys(), ordered.keys());
    EXPECT_EQ(read.value("b").type(), Value::Type::Bool);
    const ValueArray array = again.arrayForKey(QStringLiteral("array"));
    ASSERT_EQ(array.size(), 6u);
    EXPECT_EQ(array[0].type(), Value::Type::Int);
    EXPECT_EQ(array[1].type(), Value::Type::Double);
    EXPECT_EQ(array[2].type(), Value::Type::Bool);
    EXPECT_EQ(array[3].type(), Value::Type::String);
}

TEST(UserDefaults, RefusesValuesAFileCannotHold)
{
    UserDefaults defaults(QString{});
    defaults.setObject(Value::multipleValues(), QStringLiteral("marker"));
    defaults.setObject(Value(ValueArray{Value(1), Value::noSelection()}), QStringLiteral("nested"));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("marker")));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("nested")));
    EXPECT_EQ(vltest::capturedLog().size(), 2);
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("marker")));
}

TEST(UserDefaults, WrittenAtTheNextPassAndBySynchronize)
{
    const QString file = preferencesFile();
    {
        UserDefaults defaults(file);
        defaults.setInteger(5, QStringLiteral("a"));
        defaults.setInteger(6, QStringLiteral("b"));
        EXPECT_FALSE(QFileInfo::exists(file)) << "nothing is written during the change";
        EXPECT_TRUE(defaults.hasUnsavedChanges());
        platform::RunLoop::main().runPending();
        EXPECT_FALSE(defaults.hasUnsavedChanges());
        ASSERT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(UserDefaults(file).integerForKey(QStringLiteral("b")), 6);

        defaults.setInteger(7, QStringLiteral("b"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(UserDefaults(file).integerForKey(QStringLiteral("b")), 7);

        // A removal is a change too.
        defaults.removeObjectForKey(QStringLiteral("a"));
        platform::RunLoop::main().runPending();
        EXPECT_FALSE(UserDefaults(file).hasUserValue(QStringLiteral("a")));
    }
    // Nothing but the file (no temporary left beside it).
    EXPECT_EQ(platform::paths::sortedEntryNames(QFileInfo(file).absolutePath()), QStringList{"preferences.json"});

    // An instance gone before its pass: the pending write neither crashes nor is lost.
    {
        UserDefaults defaults(file);
        defaults.setObject(Value("last"), QStringLiteral("c"));
    }
    platform::RunLoop::main().runPending();
    EXPECT_EQ(UserDefaults(file).stringForKey(QStringLiteral("c")), QStringLiteral("last"));
}

TEST(UserDefaults, DamagedFileReadsEmptyAndStaysUntilAChange)
{
    const QString file = preferencesFile();
    const QByteArray damaged[] = {
        "{\"format\": \"Vellowick Library preferences\", \"values\": {",
        "[1, 2, 3]",
        "{\"format\": \"something else\", \"values\": {}}",
        QByteArray("\x00\xff\xfe garbage", 11),
        "",
    };
    for (const QByteArray &bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        vltest::clearCapturedLog();
        writeFile(file, bytes);
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.persistentDomain().isEmpty());
        ASSERT_EQ(vltest::capturedLog().size(), 1);
        EXPECT_TRUE(vltest::capturedLog().at(0).contains(QStringLiteral("damaged")));
        EXPECT_TRUE(defaults.synchronize());
        platform::RunLoop::main().runPending();
        EXPECT_EQ(readFile(file), bytes) << "not overwritten without a change";
    }
    // The first change saves over the damaged file, after a copy of it is kept; once.
    const QByteArray unreadable = "{\"format\": \"Vellowick Library preferences\", \"values\": {\"a\": ";
    writeFile(file, unreadable);
    UserDefaults defaults(file);
    defaults.setBool(true, QStringLiteral("after damage"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(UserDefaults(file).boolForKey(QStringLiteral("after damage")));
    EXPECT_EQ(readFile(file + QStringLiteral(".damaged")), unreadable);
    defaults.setBool(false, QStringLiteral("after damage"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".damaged 2")));

    // One unreadable value is dropped with a line; the others stay.
    vltest::clearCapturedLog();
    writeFile(file,
              "{\"format\": \"Vellowick Library preferences\", \"version\": 1, \"values\": {"
              "\"good\": {\"int\": \"3\"}, \"bad\": {\"int\": \"3.5\"}, \"odd\": {\"what\": 1}}}");
    UserDefaults partial(file);
    EXPECT_EQ(partial.integerForKey(QStringLiteral("good")), 3);
    EXPECT_FALSE(partial.hasUserValue(QStringLiteral("bad")));
    EXPECT_FALSE(partial.hasUserValue(QStringLiteral("odd")));
    EXPECT_EQ(vltest::capturedLog().size(), 2);
}

TEST(UserDefaults, ObserversAfterEveryWriteAndRemoval)
{
    UserDefaults defaults(QString{});
    const QString key = QStringLiteral("Library SortDescriptor A/B Key");
    defaults.registerDefaults({{key, Value("title")}});

    std::vector<QString> seen;
    auto observation = defaults.observe(key, [&](const QString &k) {
        // Called after the change: the new value is already readable.
        seen.push_back(k + u'=' + defaults.stringForKey(k));
    });
    defaults.setObject(Value("creator"), key);
    defaults.setObject(Value("creator"), key);  // an unchanged write still tells
    defaults.setObject(Value("other"), QStringLiteral("other key"));
    defaults.removeObjectForKey(key);
    EXPECT_EQ(seen, (std::vector<QString>{key + "=creator", key + "=creator", key + "=title"}));

    // A handle that is destroyed or reset stops the calls.
    seen.clear();
    observation.reset();
    EXPECT_FALSE(observation.isActive());
    defaults.setObject(Value("x"), key);
    EXPECT_TRUE(seen.empty());

    // Removing another observer from inside a call: it is not called any more.
    int secondCalls = 0;
    UserDefaults::Observation second;
    auto first = defaults.observe(key, [&](const QString &) { second.reset(); });
    second = defaults.observe(key, [&](const QString &) { ++secondCalls; });
    EXPECT_TRUE(second.isActive());
    defaults.setObject(Value("y"), key);
    EXPECT_EQ(secondCalls, 0);

    // A handle may outlive its defaults.
    UserDefaults::Observation outliving;
    {
        UserDefaults shortLived(QString{});
        outliving = shortLived.observe(key, [](const QString &) {});
        EXPECT_TRUE(outliving.isActive());
    }
    EXPECT_FALSE(outliving.isActive());
    outliving.reset();
}

TEST(UserDefaults, ReadsFromThreadsWhileTheMainThreadWrites)
{
    UserDefaults defaults(QString{});
    defaults.registerDefaults({{QStringLiteral("n"), Value(0)}});
    std::atomic<bool> done{false};
    std::atomic<int64_t> maxSeen{0};
    std::thread reader([&] {
        while (!done.load()) {
            int64_t v = defaults.integerForKey(QStringLiteral("n"));
            if (v > maxSeen.load())
                maxSeen.store(v);
            (void)defaults.dictionaryRepresentation();
        }
    });
    for (int i = 1; i <= 2000; ++i)
        defaults.setInteger(i, QStringLiteral("n"));
    done.store(true);
    reader.join();
    EXPECT_LE(maxSeen.load(), 2000);

    // Writes belong to the main thread.
    bool threw = false;
    std::thread writer([&] {
        try {
            defaults.setInteger(1, QStringLiteral("n"));
        } catch (const std::exception &) {
            threw = true;
        }
    });
    writer.join();
    EXPECT_TRUE(threw);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("n")), 2000);
}

TEST(UserDefaults, StandardFollowsTheConfigFolder)
{
    UserDefaults &standard = UserDefaults::standard();
    EXPECT_EQ(&UserDefaults::standard(), &standard);
    EXPECT_EQ(standard.filePath(), vltest::testHome() + "/.config/Vellowick Library/preferences.json");
    standard.setObject(Value("here"), QStringLiteral("where"));
    ASSERT_TRUE(standard.synchronize());

    const QString otherConfig = vltest::testHome() + "/other-config";
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(otherConfig));
    UserDefaults &moved = UserDefaults::standard();
    EXPECT_EQ(moved.filePath(), otherConfig + "/Vellowick Library/preferences.json");
    EXPECT_TRUE(moved.objectForKey(QStringLiteral("where")).isNil());
    // The earlier instance is still usable by whoever holds it.
    EXPECT_EQ(standard.stringForKey(QStringLiteral("where")), QStringLiteral("here"));
}

}  // namespace
