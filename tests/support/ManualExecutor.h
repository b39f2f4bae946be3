#pragma once

#include <QList>
#include <functional>

// A stand-in for the thread pool: jobs wait until the test runs them, on its own thread.
class ManualExecutor {
public:
    void post(std::function<void()> job) { m_jobs.append(std::move(job)); }
    // Runs queued jobs, also those queued meanwhile; answers how many ran.
    int runAll();
    int pending() const { return int(m_jobs.size()); }
    std::function<void(std::function<void()>)> poster()
    {
        return [this](std::function<void()> job) { post(std::move(job)); };
    }

private:
    QList<std::function<void()>> m_jobs;
};
