#pragma once

#include "core/Clock.h"

#include <QPointer>
#include <map>

// A clock that moves only when told: advance() runs every due timer in time order.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TimePoint start = 788918400.0 /* 2026-01-01 UTC */);

    TimePoint now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void sleepMs(qint64 ms) override;

    void advance(qint64 ms);           // runs due timers on the way
    void setNow(TimePoint t) { m_now = t; }
    int pendingTimers() const { return int(m_timers.size()); }
    int sleepCount() const { return m_sleeps; }

private:
    struct Timer {
        qint64 dueMs;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    TimePoint m_now;
    qint64 m_monotonicMs = 0;
    TimerId m_nextId = 1;
    std::map<TimerId, Timer> m_timers;
    int m_sleeps = 0;
};
