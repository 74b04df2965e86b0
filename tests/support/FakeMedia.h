#pragma once

// Recording fakes of the sound player, the speech synthesizer and the speech recognizer. Every
// test starts with fresh ones installed (a test hook), so no test reaches an audio device or a
// speech engine, and a test reads what would have been heard.
//
//   codeUnderTest();
//   EXPECT_EQ(vltest::fakeSounds().played, QStringList{"beep"});

#include "platform/appkit/Sound.h"
#include "platform/appkit/Speech.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vltest {

class FakeSoundPlayer : public platform::SoundPlayer {
public:
    QStringList played;
    int beeps = 0;
    // Names that play; empty: every name does.
    QStringList known;
    bool play(const QString &name) override;
    void beep() override { ++beeps; }
};

class FakeSpeechSynthesizer : public platform::SpeechSynthesizer {
public:
    struct Utterance {
        QString text;
        QString voice;
    };
    std::vector<Utterance> spoken;
    // Voices by name (the identifier's last part); empty: every voice exists.
    QStringList voices;
    // Stays speaking after startSpeaking until finishSpeaking(), as a real one would.
    bool speaking = false;
    QString currentVoice;

    bool setVoice(const QString &voiceIdentifier) override;
    QString voice() const override { return currentVoice; }
    bool startSpeaking(const QString &text) override;
    void stopSpeaking() override { speaking = false; }
    bool isSpeaking() const override { return speaking; }
    void finishSpeaking() { speaking = false; }
};

class FakeSpeechRecognizer : public platform::SpeechRecognizer {
public:
    bool available = true;
    QStringList commandList;
    QString displayedCommandsTitle;
    bool foregroundOnly = false;
    bool listening = false;
    CommandHandler handler;

    bool isAvailable() const override { return available; }
    void setCommands(const QStringList &commands) override { commandList = commands; }
    QStringList commands() const override { return commandList; }
    void setDisplayedCommandsTitle(const QString &title) override { displayedCommandsTitle = title; }
    void setListensInForegroundOnly(bool only) override { foregroundOnly = only; }
    void setCommandHandler(CommandHandler h) override { handler = std::move(h); }
    void startListening() override { listening = true; }
    void stopListening() override { listening = false; }
    bool isListening() const override { return listening; }
    // Hears a command: the handler runs when listening and the command is one of the list.
    bool hear(const QString &command);
};

FakeSoundPlayer &fakeSounds();
FakeSpeechSynthesizer &fakeSynthesizer();
// The recognizers made during the test, oldest first (alive while their owner keeps them).
std::vector<FakeSpeechRecognizer *> fakeRecognizers();

}  // namespace vltest
