#pragma once

#include "platform/LanguageModel.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

// A language-model server on this machine speaking the OpenAI-style chat-completions
// API (llama.cpp's server, Ollama), at the address in the user default "localModelURL".
// Only a loopback host is accepted, so message content never leaves the device; no
// proxy is used and redirects are refused for the same reason. The user default
// "localModelName" names the model for servers that need one.
//
// Whether the server is reachable is probed off the main thread and remembered; a
// request has an overall deadline, and quitting the application ends every request
// still in flight, so a stalled or dripping server never holds a draft or the exit.
class LocalChatCompletionsModel final : public LanguageModel {
    Q_OBJECT
public:
    static constexpr qint64 maxAnswerBytes = 1 << 20;
    static constexpr int connectProbeMs = 300;
    // A probe answer older than this is refreshed on the next question.
    static constexpr int probeMaxAgeMs = 5000;
    // Longest silence between two bytes of an answer.
    static constexpr int transferTimeoutMs = 30000;
    // Longest time for a whole request, however the server trickles its answer.
    static constexpr int defaultDeadlineMs = 60000;

    explicit LocalChatCompletionsModel(int deadlineMs = defaultDeadlineMs, QObject *parent = nullptr);
    // Ends the requests in flight and waits for their threads to let go of them.
    ~LocalChatCompletionsModel() override;

    // From the last probe of the current address; a missing or old answer starts a
    // probe in the background and reads as unavailable until it is known.
    bool isAvailable() const override;
    Answer respond(const QString &instructions, const QString &prompt, double temperature) const override;

    // Fails every request in flight at once and every later one; runs when the
    // application is about to quit.
    void abortAll();

    // The chat-completions address for the current user default, or none when it is
    // unset, malformed, not http(s) or not on a loopback host (the reason in `why`).
    static std::optional<QUrl> endpoint(QString *why = nullptr);
    // The text content of a chat-completions answer body, or none for any other shape.
    static std::optional<QString> parseAnswer(const QByteArray &body);
    // 127.0.0.0/8, ::1 or "localhost".
    static bool isLoopbackHost(const QString &host);

private:
    struct Requests;

    void startProbe(const QUrl &url) const;
    void finishProbe(const QString &key, bool reachable) const;

    const int m_deadlineMs;
    std::shared_ptr<Requests> m_requests;

    mutable QMutex m_mutex;   // guards the probe state below
    mutable QString m_probedKey;
    mutable bool m_reachable = false;
    mutable QElapsedTimer m_probedAt;
    mutable bool m_probing = false;
    mutable bool m_lastAnswer = false;
};
