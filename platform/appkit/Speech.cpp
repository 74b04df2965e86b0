#include "platform/appkit/Speech.h"

#include "platform/foundation/Log.h"

#include <QTextToSpeech>
#include <QVoice>

#include <atomic>

namespace platform {

SpeechSynthesizer &SpeechSynthesizer::shared()
{
    if (SpeechSynthesizer *s = installed())
        return *s;
    // Made only when nothing is installed, and never destroyed.
    static auto *synthesizer = new QtSpeechSynthesizer;
    return *synthesizer;
}

// The flag lives here, behind the pointer, so that ready() can set it although it is const.
struct QtSpeechSynthesizer::Engine {
    std::unique_ptr<QTextToSpeech> speech;
    bool reported = false;
};

QtSpeechSynthesizer::QtSpeechSynthesizer() : m_engine(std::make_unique<Engine>())
{
    if (!QTextToSpeech::availableEngines().isEmpty())
        m_engine->speech = std::make_unique<QTextToSpeech>();
}

// Defaulted here because the unique_ptr needs the complete Engine to delete it.
QtSpeechSynthesizer::~QtSpeechSynthesizer() = default;

bool QtSpeechSynthesizer::ready() const
{
    const bool ok = m_engine->speech && m_engine->speech->state() != QTextToSpeech::Error;
    if (!ok && !m_engine->reported) {
        m_engine->reported = true;
        log(QStringLiteral("Speech synthesis is not available: %@"),
            {m_engine->speech ? m_engine->speech->errorString() : QStringLiteral("no speech engine installed")});
    }
    return ok;
}

bool QtSpeechSynthesizer::setVoice(const QString &voiceIdentifier)
{
    // "a.voice.Vicki" gives "Vicki"; an identifier without dots is taken whole.
    const QString name = voiceIdentifier.section(QLatin1Char('.'), -1);
    if (!ready())
        return false;
    const QList<QVoice> voices = m_engine->speech->availableVoices();
    for (const QVoice &v : voices) {
        if (v.name().compare(name, Qt::CaseInsensitive) == 0) {
            m_engine->speech->setVoice(v);
            // Keeps the full identifier, so voice() answers what the caller passed and not the
            // engine's own name. It stays empty until a voice has been found.
            m_voice = voiceIdentifier;
            return true;
        }
    }
    return false;
}

QString QtSpeechSynthesizer::voice() const
{
    return m_voice;
}

bool QtSpeechSynthesizer::startSpeaking(const QString &text)
{
    if (text.isEmpty() || !ready())
        return false;
    m_engine->speech->say(text);
    return true;
}

void QtSpeechSynthesizer::stopSpeaking()
{
    // Does not ask ready(), so stopping logs nothing and still reaches an engine in its error
    // state.
    if (m_engine->speech)
        m_engine->speech->stop();
}

bool QtSpeechSynthesizer::isSpeaking() const
{
    // Other states, such as paused, do not count as speaking.
    return m_engine->speech && m_engine->speech->state() == QTextToSpeech::Speaking;
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::make()
{
    if (factorySlot())
        return factorySlot()();
    return std::make_unique<UnavailableSpeechRecognizer>();
}

void UnavailableSpeechRecognizer::startListening()
{
    static std::atomic<bool> reported{false};
    // The exchange answers the old flag, so a single caller gets to log, whichever recognizer it
    // uses.
    if (!reported.exchange(true))
        log(QStringLiteral("Speech recognition is not available on this system"));
}

}  // namespace platform
