#pragma once

#include "core/Clock.h"
#include "deletion/MacDeletionDriver.h"
#include "platform/Accessibility.h"

#include <QObject>
#include <deque>
#include <memory>

// The Messages driver over the platform's accessibility interface. Every step reads
// the interface afresh, verifies what it sees, presses only the one control it has
// identified, and stops with a sentence for the user at the first doubt; nothing is
// retried and nothing is undone. Waits run on the clock's timers; the driver works
// on the thread it was made on, one operation at a time (later calls queue).
// Destroying it drops an operation under way without an answer.
class AccessibilityDeletionDriver final : public MacDeletionDriver {
public:
    static const QString bundleIdentifier;          // "com.apple.MobileSMS"
    static const QString accessSettingsLink;
    static constexpr double messagingTimeoutSeconds = 1.0;
    static constexpr int windowNodeLimit = 1600;
    static constexpr int sidebarNodeLimit = 1600;
    static constexpr int sidebarAttempts = 16;
    static constexpr qint64 sidebarPauseMs = 200;
    static constexpr qint64 openSettleMs = 650;
    static constexpr qint64 scrollSettleMs = 150;
    static constexpr int scrollsPerDirection = 200;
    static constexpr qint64 confirmationPollMs = 200;
    static constexpr int confirmationPolls = 12;
    static constexpr int dialogNodeLimit = 120;

    explicit AccessibilityDeletionDriver(std::shared_ptr<Accessibility> accessibility = nullptr,
                                         Clock *clock = nullptr);
    ~AccessibilityDeletionDriver() override;

    bool hasMessages() const override;
    bool isTrusted() const override;
    void requestAccess() override;
    void checkReadiness(Done done) override;
    void probe(const QString &handle, Done done) override;
    void deleteConversation(const QString &handle, Checkpoint checkpoint, Done done) override;

    // The one conversation sidebar of Messages, or the failure that stops the caller.
    AXElement conversationList(const AXElement &app) const;

private:
    struct Revealed {
        AXElement app;
        AXElement row;
        qint64 pid = 0;
    };
    struct RevealState;
    struct DeleteState;
    using Fail = std::function<void(const Failure &)>;

    // Reading, none of it acting on Messages.
    QString string(const QString &attribute, const AXElement &element) const;
    QList<AXElement> elements(const QString &attribute, const AXElement &element) const;
    QList<AXElement> children(const AXElement &element) const;
    QStringList actionNames(const AXElement &element) const;
    QList<AXElement> windowNodes(const QList<AXElement> &windows) const;
    QList<AXElement> sidebarChildren(const AXElement &element) const;
    QStringList rowDescriptions(const AXElement &list) const;
    bool contains(const QList<AXElement> &list, const AXElement &element) const;
    void checkFrontmost(qint64 pid) const;
    AXElement verifiedRow(const AXElement &app, const QString &handle) const;
    QString deleteAction(const AXElement &row) const;
    QList<AXElement> openDialogs(const AXElement &app) const;
    std::optional<AXElement> openApplication(qint64 *pid) const;

    // Steps that wait.
    void waitForConversationList(const AXElement &app, qint64 pid, int attempt,
                                 std::function<void(AXElement)> found, Fail fail);
    void reveal(const QString &handle, std::function<void(Revealed)> revealed, Fail fail);
    void revealLook(const std::shared_ptr<RevealState> &state);
    void revealNextDirection(const std::shared_ptr<RevealState> &state);
    void deleteRevealed(const std::shared_ptr<DeleteState> &state);
    void afterFirstCheckpoint(const std::shared_ptr<DeleteState> &state);
    void pollConfirmation(const std::shared_ptr<DeleteState> &state);
    void confirm(const std::shared_ptr<DeleteState> &state, const AXElement &button);
    void later(qint64 ms, std::function<void()> fn);

    // One operation at a time: each gets a finish callback that starts the next.
    void enqueue(std::function<void(Done)> operation, Done done);
    void startNext();

    std::shared_ptr<Accessibility> m_ax;
    Clock *m_clock;
    std::unique_ptr<QObject> m_context;   // owns the timers; gone with the driver
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
};
