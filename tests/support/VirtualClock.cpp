/*
 * Keeps simulated time and runs scheduled callbacks inside advance(), so a test decides when time
 * passes. schedule() fixes a due time on the monotonic count, and advance() steps from one due
 * time to the next before it reaches its target.
 */
#include "support/VirtualClock.h"

VirtualClock::VirtualClock(TimePoint start) : m_now(start) {}

Clock::TimerId VirtualClock::schedule(qint64 delayMs, QObject *context, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    m_timers.emplace(id, Timer{m_monotonicMs + qMax<qint64>(0, delayMs), context, std::move(fn)});
    return id;
}

void VirtualClock::cancel(TimerId id) { m_timers.erase(id); }

void VirtualClock::sleepMs(qint64 ms)
{
    ++m_sleeps;
    advance(ms);
}

void VirtualClock::advance(qint64 ms)
{
    const qint64 target = m_monotonicMs + qMax<qint64>(0, ms);
    for (;;) {
        // Earliest due timer; ties run in the order they were scheduled.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.dueMs <= target && (next == m_timers.end() || it->second.dueMs < next->second.dueMs))
                next = it;
        if (next == m_timers.end())
            break;
        const qint64 step = next->second.dueMs - m_monotonicMs;
        m_now += double(qMax<qint64>(0, step)) / 1000.0;
        m_monotonicMs = qMax(m_monotonicMs, next->second.dueMs);
        Timer timer = std::move(next->second);
        // Removed before it runs, so the callback may schedule or cancel timers and the next scan
        // sees the change.
        m_timers.erase(next);
        // A timer whose context is null or destroyed is dropped without running.
        if (timer.context)
            timer.fn();
    }
    m_now += double(target - m_monotonicMs) / 1000.0;
    m_monotonicMs = target;
}
