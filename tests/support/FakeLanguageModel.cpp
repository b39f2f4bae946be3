/*
 * Plays back scripted results in order and logs each request, with one mutex guarding both lists
 * so that requests can come from worker threads. A request is logged first, then waits out any
 * hold, and only then takes its result, so an answer enqueued during the hold can still reach it.
 */
#include "support/FakeLanguageModel.h"

#include <QCoreApplication>
#include <QThread>

void FakeLanguageModel::setAvailable(bool available)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_available == available)
            return;
        m_available = available;
    }
    // Emitted once the lock is released, since a directly connected slot that calls isAvailable()
    // would otherwise deadlock on the non-recursive mutex.
    emit availabilityChanged();
}

void FakeLanguageModel::enqueueAnswer(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_script.append({text, QString()});
}

void FakeLanguageModel::enqueueFailure(const QString &error)
{
    QMutexLocker lock(&m_mutex);
    m_script.append({std::nullopt, error});
}

QList<FakeLanguageModel::Request> FakeLanguageModel::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

bool FakeLanguageModel::isAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

LanguageModel::Answer FakeLanguageModel::respond(const QString &instructions, const QString &prompt,
                                                 double temperature) const
{
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append({instructions, prompt, temperature,
                           QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    while (m_held)
        QThread::msleep(1);
    QMutexLocker lock(&m_mutex);
    if (m_script.isEmpty())
        return {std::nullopt, QStringLiteral("no scripted answer")};
    return m_script.takeFirst();
}
