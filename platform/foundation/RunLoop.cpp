#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Exception.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kEpoch2001 = 978307200.0;
// A repeating timer never fires more often than this (a zero interval would spin the loop).
constexpr double kMinimumRepeatInterval = 0.0001;

const QString &timerTag()
{
    static const auto *tag = new QString(QStringLiteral("platform::Timer"));
    return *tag;
}

// The thread that ran the static initialisers; stands in for the main thread before Qt exists.
const std::thread::id g_initialThread = std::this_thread::get_id();

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double sanitiseDelay(double delay)
{
    return std::isfinite(delay) && delay > 0 ? delay : 0.0;
}

// A runOnMainAndWait caller waits on this until the call ran or was dropped.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;

    void release(bool didRun)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ran = didRun;
        }
        cv.notify_all();
    }
};

struct MainCall {
    Callback fn;
    std::shared_ptr<Waiter> waiter;
};

struct Entry {
    const void *owner = nullptr;
    QString tag;
    Callback fn;
    std::shared_ptr<void> keepAlive;
    bool defaultModeOnly = false;
};

// Ordered by due time on the active clock, then by scheduling order.
using Key = std::pair<double, quint64>;

}  // namespace

struct RunLoop::Impl {
    // Schedule: guarded by scheduleMutex, never held across a callback.
    mutable std::mutex scheduleMutex;
    std::map<Key, Entry> schedule;
    quint64 sequence = 0;

    // Calls posted for the main thread.
    std::mutex callsMutex;
    std::deque<MainCall> calls;

    std::atomic<bool> testMode{false};
    std::atomic<double> testMonotonic{0};
    std::atomic<double> testStartNow{0};
    std::atomic<bool> shutDown{false};
    std::atomic<int> modalDepth{0};

    // Main thread only.
    int passDepth = 0;
    bool workOutsidePass = false;
    int nextObserverId = 1;
    std::vector<std::pair<int, std::shared_ptr<Callback>>> observers;
    QTimer *timer = nullptr;

    // Receives the wake-ups for posted calls; made by the first post, on whichever thread, and
    // moved to the main thread. Never destroyed: a wake-up may still be on its way.
    std::atomic<QObject *> waker{nullptr};

    double monotonic() const { return testMode.load() ? testMonotonic.load() : steadySeconds(); }

    bool held(const Entry &e) const { return e.defaultModeOnly && modalDepth.load() > 0; }

    // The first entry that may run now (held ones skipped). Caller holds scheduleMutex.
    std::map<Key, Entry>::iterator firstEligible()
    {
        auto it = schedule.begin();
        if (modalDepth.load() > 0)
            while (it != schedule.end() && held(it->second))
                ++it;
        return it;
    }

    void insert(double due, Entry entry)
    {
        {
            std::lock_guard<std::mutex> lock(scheduleMutex);
            schedule.emplace(Key(due, ++sequence), std::move(entry));
        }
        requestRearm();
    }

    // Takes the first eligible entry due by `limit` and scheduled no later than `maxSequence`.
    bool takeDue(double limit, quint64 maxSequence, Key &key, Entry &out)
    {
        std::lock_guard<std::mutex> lock(scheduleMutex);
        auto it = firstEligible();
        if (it == schedule.end() || it->first.first > limit || it->first.second > maxSequence)
            return false;
        key = it->first;
        out = std::move(it->second);
        schedule.erase(it);
        return true;
    }

    template <typename Pred>
    void removeIf(Pred pred)
    {
        std::vector<Entry> removed;  // destroyed outside the lock: keepAlives may do anything
        {
            std::lock_guard<std::mutex> lock(scheduleMutex);
            for (auto it = schedule.begin(); it != schedule.end();) {
                if (pred(it->second)) {
                    removed.push_back(std::move(it->second));
                    it = schedule.erase(it);
                } else {
                    ++it;
                }
            }
        }
        removed.clear();
        requestRearm();
    }

    void dropEverything()
    {
        std::map<Key, Entry> entries;
        {
            std::lock_guard<std::mutex> lock(scheduleMutex);
            entries.swap(schedule);
        }
        std::deque<MainCall> dropped;
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            dropped.swap(calls);
        }
        for (auto &c : dropped)
            if (c.waiter)
                c.waiter->release(false);
        if (timer)
            timer->stop();
        // entries and dropped die here, outside every lock.
    }

    // Runs every main-thread call posted so far, each as a pass. Answers whether any ran.
    bool drainCalls(RunLoop &loop)
    {
        std::deque<MainCall> batch;
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            batch.swap(calls);
        }
        for (auto &c : batch) {
            // A call before this one shut the loop down: the rest is dropped, as shutDown()
            // drops what is still queued.
            if (shutDown.load()) {
                c.fn = nullptr;
                if (c.waiter)
                    c.waiter->release(false);
                continue;
            }
            loop.runAsPass(c.fn);
            c.fn = nullptr;  // captures die on the main thread, before the waiter goes on
            if (c.waiter)
                c.waiter->release(true);
        }
        return !batch.empty();
    }

    // Posted under callsMutex, which onWake() always takes: Qt's own hand-over of the event runs
    // in uninstrumented code, and this makes the edge visible to ThreadSanitizer.
    void postWakeLocked()
    {
        auto *app = QCoreApplication::instance();
        if (!app)
            return;
        QObject *target = waker.load();
        if (!target) {
            target = new QObject;
            target->moveToThread(app->thread());
            waker.store(target);
        }
        QMetaObject::invokeMethod(
            target, [] { guarded([] { RunLoop::main().d->onWake(); }); }, Qt::QueuedConnection);
    }

    void postWake()
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        postWakeLocked();
    }

    void onWake()
    {
        {
            std::lock_guard<std::mutex> lock(callsMutex);
        }
        if (shutDown.load())
            return;
        drainCalls(RunLoop::main());
        rearm();
    }

    void requestRearm()
    {
        if (testMode.load() || shutDown.load())
            return;
        if (isMainThread())
            rearm();
        else
            postWake();
    }

    // Real clock: one single-shot timer armed for the earliest call that may run.
    void rearm()
    {
        if (testMode.load() || shutDown.load() || !QCoreApplication::instance()) {
            if (timer)
                timer->stop();
            return;
        }
        double due;
        {
            std::lock_guard<std::mutex> lock(scheduleMutex);
            auto it = firstEligible();
            if (it == schedule.end()) {
                if (timer)
                    timer->stop();
                return;
            }
            due = it->first.first;
        }
        if (!timer) {
            timer = new QTimer;
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, [] { guarded([] { RunLoop::main().d->fireDue(); }); });
        }
        const double wait = std::max(0.0, due - steadySeconds());
        const double ms = std::ceil(wait * 1000.0);
        const int interval = ms > 2.0e9 ? 2000000000 : int(ms);
        timer->setTimerType(wait < 1.0 ? Qt::PreciseTimer : Qt::CoarseTimer);
        timer->start(interval);
    }

    // The timer fired: run what was due and scheduled before this moment. Calls scheduled while
    // these run (delay 0 included) wait for the next pass, after the events queued meanwhile.
    void fireDue()
    {
        RunLoop &loop = RunLoop::main();
        const double limit = steadySeconds();
        quint64 maxSequence;
        {
            std::lock_guard<std::mutex> lock(scheduleMutex);
            maxSequence = sequence;
        }
        Key key;
        Entry entry;
        while (!testMode.load() && !shutDown.load() && takeDue(limit, maxSequence, key, entry)) {
            loop.runAsPass(entry.fn);
            entry = Entry();
        }
        rearm();
    }

    // Test clock: runs every call due by `target`, moving the clock to each one's time.
    void runUntil(RunLoop &loop, double target)
    {
        for (;;) {
            const bool ranCalls = drainCalls(loop);
            Key key;
            Entry entry;
            if (takeDue(target, ~quint64(0), key, entry)) {
                if (key.first > testMonotonic.load())
                    testMonotonic.store(key.first);
                loop.runAsPass(entry.fn);
                continue;
            }
            if (!ranCalls)
                break;
        }
    }

    // The loop turns: work done outside any pass gets its pass end now.
    void endWorkOutsidePass()
    {
        if (passDepth == 0 && workOutsidePass) {
            workOutsidePass = false;
            runObservers();
        }
    }

    void runObservers()
    {
        auto snapshot = observers;
        for (auto &[id, fn] : snapshot) {
            bool stillThere = false;
            for (auto &o : observers)
                if (o.first == id)
                    stillThere = true;
            if (stillThere)
                guarded(*fn);
        }
    }
};

RunLoop::RunLoop() : d(std::make_unique<Impl>()) {}

RunLoop &RunLoop::main()
{
    static auto *loop = new RunLoop;
    return *loop;
}

double RunLoop::now() const
{
    if (d->testMode.load())
        return d->testStartNow.load() + d->testMonotonic.load();
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return double(us) / 1.0e6 - kEpoch2001;
}

double RunLoop::monotonic() const
{
    return d->monotonic();
}

void RunLoop::after(double delay, const void *owner, const QString &tag, Callback fn, std::shared_ptr<void> keepAlive,
                    bool defaultModeOnly)
{
    if (!fn || d->shutDown.load())
        return;
    Entry e;
    e.owner = owner;
    e.tag = tag;
    e.fn = std::move(fn);
    e.keepAlive = std::move(keepAlive);
    e.defaultModeOnly = defaultModeOnly;
    d->insert(d->monotonic() + sanitiseDelay(delay), std::move(e));
}

void RunLoop::cancel(const void *owner, const QString &tag)
{
    d->removeIf([&](const Entry &e) { return e.owner == owner && e.tag == tag; });
}

void RunLoop::cancelAll(const void *owner)
{
    d->removeIf([&](const Entry &e) { return e.owner == owner; });
}

bool RunLoop::isPending(const void *owner, const QString &tag) const
{
    std::lock_guard<std::mutex> lock(d->scheduleMutex);
    for (auto &[key, e] : d->schedule)
        if (e.owner == owner && e.tag == tag)
            return true;
    return false;
}

int RunLoop::pendingCount() const
{
    std::lock_guard<std::mutex> lock(d->scheduleMutex);
    return int(d->schedule.size());
}

void RunLoop::later(Callback fn)
{
    after(0, nullptr, QString(), std::move(fn));
}

void RunLoop::runOnMain(Callback fn)
{
    if (!fn)
        return;
    Impl *d = main().d.get();
    if (d->shutDown.load())
        return;
    std::lock_guard<std::mutex> lock(d->callsMutex);
    const bool wasEmpty = d->calls.empty();
    d->calls.push_back(MainCall{std::move(fn), nullptr});
    if (wasEmpty)
        d->postWakeLocked();
}

bool RunLoop::runOnMainAndWait(Callback fn)
{
    if (!fn)
        return false;
    if (isMainThread()) {
        // A queued call would deadlock here; the platform runs it inline.
        fn();
        return true;
    }
    Impl *d = main().d.get();
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard<std::mutex> lock(d->callsMutex);
        // Checked under the lock that shutDown() drains under: no call slips in after the drain.
        if (d->shutDown.load())
            return false;
        d->calls.push_back(MainCall{std::move(fn), waiter});
        d->postWakeLocked();
    }
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    return waiter->ran;
}

bool RunLoop::isMainThread()
{
    if (auto *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == g_initialThread;
}

void RunLoop::shutDown()
{
    {
        std::lock_guard<std::mutex> lock(d->callsMutex);
        d->shutDown.store(true);
    }
    d->dropEverything();
    if (d->timer) {
        delete d->timer;
        d->timer = nullptr;
    }
}

bool RunLoop::isShutDown() const
{
    return d->shutDown.load();
}

bool RunLoop::carriesCallbacks(const QObject *receiver) const
{
    return receiver && (receiver == d->waker.load() || receiver == d->timer);
}

void RunLoop::beginModal()
{
    d->modalDepth.fetch_add(1);
    d->requestRearm();
}

void RunLoop::endModal()
{
    // Unbalanced ends are ignored rather than raised: they come from scope guards' destructors,
    // and a clock switch in a test forgets the modal state they belonged to.
    int depth = d->modalDepth.load();
    while (depth > 0 && !d->modalDepth.compare_exchange_weak(depth, depth - 1)) {}
    if (depth <= 0)
        return;
    // The held calls are due (or overdue): the timer now picks them up, in their order.
    d->requestRearm();
}

bool RunLoop::isModal() const
{
    return d->modalDepth.load() > 0;
}

void RunLoop::runAsPass(const Callback &fn)
{
    enterPass();
    guarded(fn);
    leavePass();
}

void RunLoop::enterPass()
{
    d->endWorkOutsidePass();
    ++d->passDepth;
}

void RunLoop::leavePass()
{
    if (d->passDepth <= 0)
        return;
    if (--d->passDepth == 0) {
        d->workOutsidePass = false;
        d->runObservers();
    }
}

int RunLoop::passDepth() const
{
    return d->passDepth;
}

int RunLoop::addPassEndObserver(Callback fn)
{
    const int id = d->nextObserverId++;
    d->observers.emplace_back(id, std::make_shared<Callback>(std::move(fn)));
    return id;
}

void RunLoop::noteWorkOutsidePass()
{
    if (d->passDepth == 0)
        d->workOutsidePass = true;
}

void RunLoop::removePassEndObserver(int id)
{
    for (auto it = d->observers.begin(); it != d->observers.end(); ++it)
        if (it->first == id) {
            d->observers.erase(it);
            return;
        }
}

void RunLoop::useTestClock(double startNow)
{
    d->dropEverything();
    d->testMonotonic.store(0);
    d->testStartNow.store(startNow);
    d->testMode.store(true);
    d->modalDepth.store(0);
    d->shutDown.store(false);
}

void RunLoop::useRealClock()
{
    d->dropEverything();
    d->testMode.store(false);
    d->modalDepth.store(0);
    d->shutDown.store(false);
}

bool RunLoop::usesTestClock() const
{
    return d->testMode.load();
}

void RunLoop::advance(double seconds)
{
    d->endWorkOutsidePass();
    if (!d->testMode.load()) {
        runPending();
        return;
    }
    const double target = d->testMonotonic.load() + sanitiseDelay(seconds);
    d->runUntil(*this, target);
    if (target > d->testMonotonic.load())
        d->testMonotonic.store(target);
    // Work posted by the last callbacks at the window's end.
    d->runUntil(*this, target);
}

void RunLoop::runPending()
{
    d->endWorkOutsidePass();
    if (d->testMode.load()) {
        d->runUntil(*this, d->testMonotonic.load());
        return;
    }
    for (;;) {
        const bool ranCalls = d->drainCalls(*this);
        Key key;
        Entry entry;
        if (d->takeDue(steadySeconds(), ~quint64(0), key, entry)) {
            runAsPass(entry.fn);
            continue;
        }
        if (!ranCalls)
            break;
    }
    d->rearm();
}

// ---- Timer ----

struct Timer::State {
    double interval = 0;
    bool repeats = false;
    bool defaultModeOnly = false;
    Callback fn;
    double due = 0;  // on the run loop's monotonic clock

    void schedule(const std::shared_ptr<State> &self)
    {
        std::weak_ptr<State> weak = self;
        Entry e;
        e.owner = this;
        e.tag = timerTag();
        e.defaultModeOnly = defaultModeOnly;
        e.fn = [weak] {
            auto s = weak.lock();
            if (!s)
                return;
            if (s->repeats) {
                // A fixed schedule, as the platform's timers keep; firings missed while the
                // loop was busy collapse into this one.
                const double now = RunLoop::main().monotonic();
                double next = s->due + s->interval;
                if (next <= now)
                    next = s->due + (std::floor((now - s->due) / s->interval) + 1) * s->interval;
                s->due = next;
                s->schedule(s);
            }
            Callback fn = s->fn;  // the callback may start the timer again with another one
            fn();
        };
        RunLoop::main().d->insert(due, std::move(e));
    }
};

Timer::Timer() : m_state(std::make_shared<State>()) {}

Timer::~Timer()
{
    stop();
}

void Timer::start(double interval, bool repeats, Callback fn, bool defaultModeOnly)
{
    stop();
    interval = sanitiseDelay(interval);
    if (repeats && interval < kMinimumRepeatInterval)
        interval = kMinimumRepeatInterval;
    m_state->interval = interval;
    m_state->repeats = repeats;
    m_state->defaultModeOnly = defaultModeOnly;
    m_state->fn = std::move(fn);
    restart();
}

void Timer::restart()
{
    stop();
    if (!m_state->fn || RunLoop::main().isShutDown())
        return;
    m_state->due = RunLoop::main().monotonic() + m_state->interval;
    m_state->schedule(m_state);
}

void Timer::stop()
{
    RunLoop::main().cancel(m_state.get(), timerTag());
}

bool Timer::isActive() const
{
    return RunLoop::main().isPending(m_state.get(), timerTag());
}

double Timer::interval() const
{
    return m_state->interval;
}

}  // namespace platform
