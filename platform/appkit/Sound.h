#pragma once

// Sounds by name. The program's sounds are resources (":/sounds/<name>.wav"); the system beep is
// the desktop's. Playing goes through the current player: the program's plays through Qt
// Multimedia, tests install a recording fake. A machine without a multimedia back end or an audio
// output, or a sound that does not exist, stays silent and says so once in the log; nothing fails
// because of it.

#include <QString>
#include <QStringList>

#include <atomic>

namespace platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts the named sound and returns at once; false when it was not played.
    virtual bool play(const QString &name) = 0;
    virtual void beep() = 0;

    // The installed player, else the program's QtSoundPlayer. Main thread.
    static SoundPlayer &current();
    static SoundPlayer *setCurrent(SoundPlayer *player) noexcept { return slot().exchange(player); }

private:
    static std::atomic<SoundPlayer *> &slot() noexcept
    {
        static std::atomic<SoundPlayer *> s{nullptr};
        return s;
    }
};

// Shorthands for the current player.
bool playSound(const QString &name);
void beep();

// The production player: one sound effect per name, loaded on first use and kept.
class QtSoundPlayer : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    bool play(const QString &name) override;
    void beep() override;

    // Where a name is looked for, in order ("%1" is the name).
    void setSearchPaths(const QStringList &patterns) { m_patterns = patterns; }
    static QtSoundPlayer &shared();

private:
    struct Effects;
    Effects *m_effects;
    QStringList m_patterns;
};

}  // namespace platform
