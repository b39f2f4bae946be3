#pragma once

#include <QString>
#include <functional>
#include <optional>

// Drives the Messages application: reveals one conversation and deletes it through its
// confirmation dialog. Operations run one at a time. Completions carry nothing on
// success and the user-facing sentence of the failure otherwise; they may arrive on
// the driver's own thread.
class MacDeletionDriver {
public:
    using Done = std::function<void(std::optional<QString> failure)>;
    // Called after the row was verified and before Delete is invoked, and again before a
    // confirmation is pressed; a failure it reports ends the deletion with that same
    // text, with nothing pressed after it.
    using Checkpoint = std::function<void(Done)>;

    // The driver's own error; callers read only its description.
    struct Failure {
        enum class Kind { unavailable, sidebarTransition };
        Kind kind = Kind::unavailable;
        QString sentence;   // for unavailable
        QString description() const;

        static Failure unavailable(QString sentence) { return {Kind::unavailable, std::move(sentence)}; }
        static Failure sidebarTransition() { return {Kind::sidebarTransition, {}}; }
    };

    static const QString notTrustedText;
    static const QString notRunningText;
    static const QString noMessagesText;
    static const QString noVerifiedDeleteActionText;

    virtual ~MacDeletionDriver();

    // Whether this computer has a Messages application at all, running or not. Without
    // one nothing can be deleted here.
    virtual bool hasMessages() const = 0;
    // Whether this process may drive other applications, without prompting.
    virtual bool isTrusted() const = 0;
    // Shows the platform's trust prompt and its settings page.
    virtual void requestAccess() = 0;
    // Succeeds when Messages runs and its conversation list can be found.
    virtual void checkReadiness(Done done) = 0;
    // Finds the conversation's single Delete action without performing it.
    virtual void probe(const QString &handle, Done done) = 0;
    // A normal completion is not proof of deletion: the caller verifies in the database.
    virtual void deleteConversation(const QString &handle, Checkpoint checkpoint, Done done) = 0;
};
