/*
 * Answers sound, speech and recognition calls from scripted lists and records what was asked. A
 * test hook creates one set of fakes for a test, installs it together with a recognizer factory,
 * and deletes it afterwards. The accessors dereference that set, so they may be called only while
 * it exists.
 */
#include "support/FakeMedia.h"

#include "support/TestHooks.h"

#include <algorithm>
#include <memory>

namespace vltest {

bool FakeSoundPlayer::play(const QString &name)
{
    if (!known.isEmpty() && !known.contains(name))
        return false;
    played.append(name);
    return true;
}

bool FakeSpeechSynthesizer::setVoice(const QString &voiceIdentifier)
{
    // Only the part after the last dot is looked up: "a.b.Alex" is found as "Alex", though the
    // full identifier is stored.
    if (!voices.isEmpty() && !voices.contains(voiceIdentifier.section(QLatin1Char('.'), -1)))
        return false;
    currentVoice = voiceIdentifier;
    return true;
}

bool FakeSpeechSynthesizer::startSpeaking(const QString &text)
{
    if (text.isEmpty())
        return false;
    spoken.push_back({text, currentVoice});
    speaking = true;
    return true;
}

namespace {

struct Fakes {
    FakeSoundPlayer sounds;
    FakeSpeechSynthesizer synthesizer;
    // Weak: the code under test owns its recognizers.
    std::vector<std::weak_ptr<FakeSpeechRecognizer *>> recognizers;
};

Fakes *g_fakes = nullptr;

// A recognizer that tells the list when it goes.
class TrackedRecognizer : public FakeSpeechRecognizer {
public:
    // The recognizer holds the one lasting strong reference, so the list's weak entry expires when
    // it is destroyed and fakeRecognizers() skips it.
    std::shared_ptr<FakeSpeechRecognizer *> self = std::make_shared<FakeSpeechRecognizer *>(this);
};

[[maybe_unused]] const bool g_hook = registerTestHook(TestHook{
    [] {
        g_fakes = new Fakes;
        platform::SoundPlayer::setCurrent(&g_fakes->sounds);
        platform::SpeechSynthesizer::setCurrent(&g_fakes->synthesizer);
        platform::SpeechRecognizer::setFactory([] {
            auto r = std::make_unique<TrackedRecognizer>();
            if (g_fakes)
                g_fakes->recognizers.push_back(r->self);
            return std::unique_ptr<platform::SpeechRecognizer>(std::move(r));
        });
    },
    [] {
        // Everything is uninstalled before the delete, so the platform classes are not left
        // pointing at freed fakes.
        platform::SpeechRecognizer::setFactory({});
        platform::SpeechSynthesizer::setCurrent(nullptr);
        platform::SoundPlayer::setCurrent(nullptr);
        delete g_fakes;
        g_fakes = nullptr;
    },
});

}  // namespace

bool FakeSpeechRecognizer::hear(const QString &command)
{
    // Matching is exact, and a refused command leaves the handler uncalled.
    if (!listening || !commandList.contains(command) || !handler)
        return false;
    handler(command);
    return true;
}

FakeSoundPlayer &fakeSounds()
{
    return g_fakes->sounds;
}

FakeSpeechSynthesizer &fakeSynthesizer()
{
    return g_fakes->synthesizer;
}

std::vector<FakeSpeechRecognizer *> fakeRecognizers()
{
    std::vector<FakeSpeechRecognizer *> alive;
    for (auto &w : g_fakes->recognizers)
        if (auto p = w.lock())
            alive.push_back(*p);
    return alive;
}

}  // namespace vltest
