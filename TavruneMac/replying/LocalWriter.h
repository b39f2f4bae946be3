#pragma once

#include "core/AttentionState.h"
#include "core/Clock.h"
#include "core/Conversation.h"
#include "platform/LanguageModel.h"

#include <QFuture>
#include <QString>
#include <optional>

// Writes one reply, or restyles the user's draft, with the on-device language model,
// and always hands back a usable text: when the model is unavailable, fails or gives an
// answer the safety checks reject, the result is a template draft. Keeps no state
// between calls; every request is a new model session.
class LocalWriter {
public:
    enum class DraftError { UnverifiedDetails, AlreadyAnswered, Unavailable };
    static QString description(DraftError error);

    struct Result {
        QString text;
        std::optional<DraftError> error;   // only AlreadyAnswered ever
        bool ok() const { return !error.has_value(); }
    };

    static constexpr double temperature = 0.1;

    // `model` and `clock` must outlive the writer and every draft it starts.
    LocalWriter(const LanguageModel &model, const Clock &clock);

    bool isAvailable() const;
    QString statusLabel() const;

    // Runs on the shared thread pool; await the future from the main thread. A given
    // `existingDraft` (even an empty one) means restyle.
    QFuture<Result> draft(const Conversation &conversation, AttentionState state, const QString &tone,
                          const std::optional<QString> &existingDraft = std::nullopt,
                          const std::optional<QString> &targetMessageID = std::nullopt) const;

    // The same work, blocking the calling thread; never call it on the main thread.
    Result draftNow(const Conversation &conversation, AttentionState state, const QString &tone,
                    const std::optional<QString> &existingDraft, const std::optional<QString> &targetMessageID) const;

    // The two inner stages: the model request (none when there is nothing to answer),
    // then the review of its answer.
    std::optional<QString> generate(const Conversation &conversation, AttentionState state, const QString &tone,
                                    const std::optional<QString> &body,
                                    const std::optional<QString> &targetMessageID) const;

    struct ReviewInput {
        QString tone;
        std::optional<QString> body;          // given when restyling
        QString source;                       // the incoming texts being answered
        std::optional<Message> prayerMessage; // the target, when it is an open prayer request
        QString fallback;                     // the template reply
    };
    static QString review(const LanguageModel::Answer &answer, const ReviewInput &input);

private:
    const LanguageModel &m_model;
    const Clock &m_clock;
};
