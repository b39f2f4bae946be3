#pragma once

#include "platform/LanguageModel.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>

// A scripted language model: answers (or fails) from a queue and records every request.
class FakeLanguageModel final : public LanguageModel {
    Q_OBJECT
public:
    struct Request {
        QString instructions;
        QString prompt;
        double temperature = 0;
        bool onMainThread = false;
    };

    // Announces a change as the real model does.
    void setAvailable(bool available);
    // The next requests get these answers in turn; with the queue empty they fail.
    void enqueueAnswer(const QString &text);
    void enqueueFailure(const QString &error = QStringLiteral("scripted failure"));

    QList<Request> requests() const;
    // While held, requests are recorded and then wait (to act while a draft is written).
    void hold(bool held) { m_held = held; }

    bool isAvailable() const override;
    Answer respond(const QString &instructions, const QString &prompt, double temperature) const override;

private:
    mutable QMutex m_mutex;
    bool m_available = true;
    std::atomic<bool> m_held{false};
    mutable QList<Answer> m_script;
    mutable QList<Request> m_requests;
};
