/*
 * Implements the real clock on Qt timers, each living on its context's thread. schedule() and
 * cancel() share a map from id to timer, guarded by a mutex; a timer leaves it on firing or on
 * cancellation. The mutex is never held while a callback runs, so a callback may schedule or
 * cancel again without deadlock.
 */
#include "core/Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>

struct SystemClock::Private {
    QElapsedTimer elapsed;
    QMutex mutex;
    QHash<TimerId, QPointer<QTimer>> timers;
    TimerId nextId = 1;
};

SystemClock::SystemClock() : d(new Private) { d->elapsed.start(); }

SystemClock::~SystemClock() { delete d; }

TimePoint SystemClock::now() const { return ReferenceTime::now(); }

qint64 SystemClock::monotonicMs() const { return d->elapsed.elapsed(); }

Clock::TimerId SystemClock::schedule(qint64 delayMs, QObject *context, std::function<void()> fn)
{
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->moveToThread(context->thread());
    TimerId id;
    {
        QMutexLocker lock(&d->mutex);
        id = d->nextId++;
        d->timers.insert(id, timer);
    }
    // The timer is parented to nothing so that it can be started on the context's thread.
    QObject::connect(timer, &QTimer::timeout, context, [this, id, timer, fn = std::move(fn)] {
        {
            QMutexLocker lock(&d->mutex);
            // Removed before fn runs, so cancelling this id from inside fn finds nothing and does
            // no harm.
            d->timers.remove(id);
        }
        timer->deleteLater();
        fn();
    });
    QObject::connect(context, &QObject::destroyed, timer, &QObject::deleteLater);
    // A QTimer must be started on its own thread, hence the queued call; the delay counts from
    // when that thread's event loop handles it. A delay of -5 becomes 0, and one above INT_MAX
    // milliseconds is cut to about 24.8 days.
    QMetaObject::invokeMethod(timer, [timer, delayMs] { timer->start(int(std::clamp<qint64>(delayMs, 0, INT_MAX))); },
                              Qt::QueuedConnection);
    return id;
}

void SystemClock::cancel(TimerId id)
{
    QPointer<QTimer> timer;
    {
        QMutexLocker lock(&d->mutex);
        timer = d->timers.take(id);
    }
    if (timer)
        QMetaObject::invokeMethod(timer, [t = timer.data()] { t->stop(); t->deleteLater(); });
}

void SystemClock::sleepMs(qint64 ms) { QThread::msleep(static_cast<unsigned long>(qMax<qint64>(0, ms))); }

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}
