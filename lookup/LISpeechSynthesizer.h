#pragma once

// Where spoken feedback of lookups goes. The application layer installs a factory for its speech
// synthesizer; the lookup makes one synthesizer at first use and shares it. With no factory, or
// a factory that makes nothing (no speech engine), nothing is said.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class LISpeechSynthesizer {
public:
    virtual ~LISpeechSynthesizer() = default;
    virtual bool isSpeaking() const = 0;
    // The names of the engine's voices.
    virtual QStringList voiceNames() const = 0;
    // One of voiceNames(), or empty for the engine's default voice.
    virtual void setVoice(const QString &name) = 0;
    virtual void say(const QString &text) = 0;

    using Factory = std::function<std::unique_ptr<LISpeechSynthesizer>()>;
    // Installs the factory and forgets a synthesizer made before (main thread).
    static void setFactory(Factory factory);
    // The shared synthesizer, made at first use; nullptr when there is none.
    static LISpeechSynthesizer *shared();
};
