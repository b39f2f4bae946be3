/*
 * Records each hand-off, then lets the mode decide whether its callback is queued on the event
 * loop or kept for reportPending(). A queued answer therefore needs a running event loop, and it
 * carries the failure text as it stood at the hand-off.
 */
#include "support/FakeMessageComposer.h"

bool FakeMessageComposer::canCompose(const QString &) const
{
    ++const_cast<FakeMessageComposer *>(this)->availabilityChecks;
    return mode != Mode::Unavailable;
}

void FakeMessageComposer::compose(const QStringList &recipients, const QString &text, OutcomeCallback done)
{
    handOffs.append({recipients, text});
    const Outcome success{true, {}};
    const Outcome failed{false, failure};
    switch (mode) {
    case Mode::Unavailable:
    case Mode::NeverReports:
        m_pending.append(std::move(done));
        return;
    case Mode::Succeeds:
        QMetaObject::invokeMethod(this, [done, success] { done(success); }, Qt::QueuedConnection);
        return;
    case Mode::Fails:
        QMetaObject::invokeMethod(this, [done, failed] { done(failed); }, Qt::QueuedConnection);
        return;
    case Mode::ReportsTwice:
        QMetaObject::invokeMethod(this, [done, success, failed] {
            done(success);
            done(failed);
        }, Qt::QueuedConnection);
        return;
    }
}

void FakeMessageComposer::reportPending(const Outcome &outcome)
{
    // Emptied before the callbacks run, so a compose() made from inside one waits for the next
    // report instead of changing the list being walked.
    const QList<OutcomeCallback> pending = std::exchange(m_pending, {});
    for (const OutcomeCallback &done : pending)
        done(outcome);
}
