#pragma once

// Speech: a synthesizer that says texts with a named voice, and a recognizer of spoken commands.
// The synthesizer speaks through Qt TextToSpeech; without an engine or a voice it stays silent
// and logs it once. Linux has no recognizer of spoken commands: the program's recognizer answers
// that it is not available and does nothing, so callers work unchanged. Tests install recording
// fakes of both.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    // A voice identifier; its last dot-separated part is the voice's name ("…voice.Vicki").
    // Answers whether such a voice exists; an unknown voice leaves the current one.
    virtual bool setVoice(const QString &voiceIdentifier) = 0;
    virtual QString voice() const = 0;
    // Starts speaking and returns at once; false when nothing will be said.
    virtual bool startSpeaking(const QString &text) = 0;
    virtual void stopSpeaking() = 0;
    virtual bool isSpeaking() const = 0;

    // The installed synthesizer, else the program's one (made at first use). Main thread.
    static SpeechSynthesizer &shared();
    // Header-only, like the presenter's, so test support installs a fake without this layer.
    static SpeechSynthesizer *setCurrent(SpeechSynthesizer *synthesizer) noexcept
    {
        return slot().exchange(synthesizer);
    }
    static SpeechSynthesizer *installed() noexcept { return slot().load(); }

private:
    static std::atomic<SpeechSynthesizer *> &slot() noexcept
    {
        static std::atomic<SpeechSynthesizer *> s{nullptr};
        return s;
    }
};

// The production synthesizer over QTextToSpeech.
class QtSpeechSynthesizer : public SpeechSynthesizer {
public:
    QtSpeechSynthesizer();
    ~QtSpeechSynthesizer() override;
    bool setVoice(const QString &voiceIdentifier) override;
    QString voice() const override;
    bool startSpeaking(const QString &text) override;
    void stopSpeaking() override;
    bool isSpeaking() const override;

private:
    bool ready() const;
    struct Engine;
    std::unique_ptr<Engine> m_engine;
    QString m_voice;
};

class SpeechRecognizer {
public:
    using CommandHandler = std::function<void(const QString &command)>;
    virtual ~SpeechRecognizer() = default;

    virtual bool isAvailable() const = 0;
    virtual void setCommands(const QStringList &commands) = 0;
    virtual QStringList commands() const = 0;
    virtual void setDisplayedCommandsTitle(const QString &title) = 0;
    virtual void setListensInForegroundOnly(bool foregroundOnly) = 0;
    // The delegate's callback for a recognised command.
    virtual void setCommandHandler(CommandHandler handler) = 0;
    virtual void startListening() = 0;
    virtual void stopListening() = 0;
    virtual bool isListening() const = 0;

    // A new recognizer from the installed factory; by default one that is not available.
    static std::unique_ptr<SpeechRecognizer> make();
    using Factory = std::function<std::unique_ptr<SpeechRecognizer>()>;
    // Answers the factory installed before; an empty one restores the default. Main thread.
    static Factory setFactory(Factory factory)
    {
        Factory previous = std::move(factorySlot());
        factorySlot() = std::move(factory);
        return previous;
    }

private:
    static Factory &factorySlot()
    {
        static Factory f;
        return f;
    }
};

// What Linux offers: nothing to listen with. Keeps its settings so callers can read them back.
class UnavailableSpeechRecognizer : public SpeechRecognizer {
public:
    bool isAvailable() const override { return false; }
    void setCommands(const QStringList &commands) override { m_commands = commands; }
    QStringList commands() const override { return m_commands; }
    void setDisplayedCommandsTitle(const QString &) override {}
    void setListensInForegroundOnly(bool) override {}
    void setCommandHandler(CommandHandler handler) override { m_handler = std::move(handler); }
    // Logs once per process that recognition is not available.
    void startListening() override;
    void stopListening() override {}
    bool isListening() const override { return false; }

private:
    QStringList m_commands;
    CommandHandler m_handler;
};

}  // namespace platform
