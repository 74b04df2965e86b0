#include "shell/LIServiceBridges.h"

#include "lookup/LISpeechSynthesizer.h"
#include "model/LILibraryFile.h"
#include "platform/appkit/Presenter.h"
#include "platform/appkit/Speech.h"

namespace vl {

namespace {

// The lookup's spoken feedback over the application layer's synthesizer. The engine's voices are
// not listed here, so the lookup speaks with the default voice unless the one it asks for exists.
class SpeechBridge : public LISpeechSynthesizer {
public:
    bool isSpeaking() const override { return platform::SpeechSynthesizer::shared().isSpeaking(); }
    QStringList voiceNames() const override { return {}; }
    void setVoice(const QString &name) override
    {
        if (!name.isEmpty())
            platform::SpeechSynthesizer::shared().setVoice(name);
    }
    void say(const QString &text) override { platform::SpeechSynthesizer::shared().startSpeaking(text); }
};

}  // namespace

void installServiceBridges()
{
    LILibraryFile::setCorruptLibraryPrompt([](const LICorruptLibraryAlert &corrupt) {
        platform::Alert alert;
        alert.style = platform::AlertStyle::Critical;
        alert.title = corrupt.title;
        alert.message = corrupt.message;
        alert.buttons = corrupt.buttons;
        return platform::Presenter::current().runAlert(alert).button;
    });
    LISpeechSynthesizer::setFactory([] { return std::make_unique<SpeechBridge>(); });
}

}  // namespace vl
