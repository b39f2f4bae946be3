#pragma once

#include "platform/LanguageModel.h"

#include <QString>
#include <QUrl>
#include <optional>

// A language-model server on this machine speaking the OpenAI-style chat-completions
// API (llama.cpp's server, Ollama), at the address in the user default "localModelURL".
// Only a loopback host is accepted, so message content never leaves the device; no
// proxy is used and redirects are refused for the same reason. The user default
// "localModelName" names the model for servers that need one.
class LocalChatCompletionsModel final : public LanguageModel {
public:
    static constexpr qint64 maxAnswerBytes = 1 << 20;
    static constexpr int connectProbeMs = 300;
    static constexpr int transferTimeoutMs = 120000;

    bool isAvailable() const override;
    Answer respond(const QString &instructions, const QString &prompt, double temperature) const override;

    // The chat-completions address for the current user default, or none when it is
    // unset, malformed, not http(s) or not on a loopback host (the reason in `why`).
    static std::optional<QUrl> endpoint(QString *why = nullptr);
    // The text content of a chat-completions answer body, or none for any other shape.
    static std::optional<QString> parseAnswer(const QByteArray &body);
    // 127.0.0.0/8, ::1 or "localhost".
    static bool isLoopbackHost(const QString &host);
};
