#pragma once

#include <QString>

// The outcome of one review of a reply before it goes to Messages.
struct MessageReviewResult {
    enum class Kind { failed, submitted, cancelled };

    Kind kind = Kind::cancelled;
    QString message;   // the sentence to show, for failed

    static MessageReviewResult failed(QString sentence) { return {Kind::failed, std::move(sentence)}; }
    static MessageReviewResult submitted() { return {Kind::submitted, {}}; }
    static MessageReviewResult cancelled() { return {Kind::cancelled, {}}; }

    bool operator==(const MessageReviewResult &other) const = default;
};
