/*
 * Takes each job off the list before running it, so jobs may post more.
 */
#include "support/ManualExecutor.h"

int ManualExecutor::runAll()
{
    int ran = 0;
    while (!m_jobs.isEmpty()) {
        auto job = m_jobs.takeFirst();
        job();
        ++ran;
    }
    return ran;
}
