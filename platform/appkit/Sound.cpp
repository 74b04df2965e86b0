/*
 * Plays named sounds through whichever player is installed, falling back to one built on
 * QSoundEffect. A play first checks that the machine can make sound, then finds or loads the
 * effect for the name, then starts it. Effects and the record of logged failures stay with the
 * player, so repeated plays neither reload nor log again.
 */
#include "platform/appkit/Sound.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MultimediaBackEnd.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFile>
#include <QHash>
#include <QMediaDevices>
#include <QSet>
#include <QSoundEffect>
#include <QUrl>

#include <memory>

namespace platform {

SoundPlayer &SoundPlayer::current()
{
    SoundPlayer *p = slot().load();
    return p ? *p : QtSoundPlayer::shared();
}

bool playSound(const QString &name)
{
    return SoundPlayer::current().play(name);
}

void beep()
{
    SoundPlayer::current().beep();
}

struct QtSoundPlayer::Effects {
    QHash<QString, std::shared_ptr<QSoundEffect>> loaded;
    // Each missing thing is logged once, not on every play.
    QSet<QString> reported;
};

QtSoundPlayer::QtSoundPlayer() : m_effects(new Effects), m_patterns{QStringLiteral(":/sounds/%1.wav")} {}

QtSoundPlayer::~QtSoundPlayer()
{
    delete m_effects;
}

QtSoundPlayer &QtSoundPlayer::shared()
{
    // Never deleted, so its sound effects are not torn down during static destruction at exit.
    static auto *player = new QtSoundPlayer;
    return *player;
}

bool QtSoundPlayer::play(const QString &name)
{
    auto reportOnce = [this](const QString &key, const QString &fmt, const QString &arg) {
        if (!m_effects->reported.contains(key)) {
            m_effects->reported.insert(key);
            log(fmt, {arg});
        }
    };
    // Asking Qt for a device without a back end would end the process.
    if (!multimediaBackEndIsInstalled()) {
        // The leading space keeps this key apart from ordinary sound names, which share the same
        // set.
        reportOnce(QStringLiteral(" no back end"), QStringLiteral("No multimedia back end: sound \"%@\" not played"),
                   name);
        return false;
    }
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) {
        reportOnce(QStringLiteral(" no output"), QStringLiteral("No audio output: sound \"%@\" not played"), name);
        return false;
    }
    // The lookup inserts an empty entry for a new name, and the reference lets the code below fill
    // it in place.
    std::shared_ptr<QSoundEffect> &effect = m_effects->loaded[name];
    if (!effect) {
        QString path;
        // The first pattern whose file exists wins.
        for (const QString &pattern : m_patterns) {
            const QString candidate = pattern.arg(name);
            if (QFile::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            // Takes the empty entry out again, so a later play searches afresh. The reference
            // above is invalid from here on.
            m_effects->loaded.remove(name);
            reportOnce(name, QStringLiteral("No sound named \"%@\""), name);
            return false;
        }
        effect = std::make_shared<QSoundEffect>(output);
        // QFile knows resources by a leading colon, QUrl by the qrc scheme: ":/sounds/a.wav"
        // becomes "qrc:/sounds/a.wav".
        effect->setSource(path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path)
                                                            : QUrl::fromLocalFile(path));
    }
    // Only an error known by now counts; a source still loading goes on to play().
    if (effect->status() == QSoundEffect::Error) {
        reportOnce(name, QStringLiteral("Sound \"%@\" could not be played"), name);
        return false;
    }
    effect->play();
    return true;
}

void QtSoundPlayer::beep()
{
    QApplication::beep();
}

}  // namespace platform
