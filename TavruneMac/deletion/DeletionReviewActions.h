#pragma once

#include "deletion/DeletionCandidate.h"
#include "deletion/DeletionController.h"
#include "deletion/DeletionReviewState.h"
#include "deletion/MacDeletionDriver.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class AppModel;


// The deletion review sheet's own state (the confirmation flag, the last check's
// outcome, whether the one-conversation check runs) and what its controls do. The
// checks each use a driver of their own, never the engine's, so they are not queued
// behind a running batch. Main thread only.
class DeletionReviewActions : public QObject {
    Q_OBJECT
public:
    using DriverFactory = std::function<std::unique_ptr<MacDeletionDriver>()>;
    using Done = std::function<void()>;

    // No factory: this platform's driver.
    DeletionReviewActions(AppModel &model, QList<DeletionCandidate> candidates, DriverFactory drivers = {},
                          QObject *parent = nullptr);

    AppModel &model() const { return m_model; }
    DeletionController &deletion() const { return *m_deletion; }
    const QList<DeletionCandidate> &candidates() const { return m_candidates; }

    bool confirm() const { return m_confirm; }
    const std::optional<QString> &connectionStatus() const { return m_connectionStatus; }
    bool checkingTarget() const { return m_checkingTarget; }
    // Whether this computer has a Messages application the engine can delete from.
    bool messagesHere() const;

    // What the sheet shows now.
    DeletionReviewState state() const;
    DeletionReviewState::Input input() const;

    // The sheet appeared: brings an active batch up to date, then asks for a fresh plan
    // of the candidates (never in the sample inbox, nor without Messages). The second
    // step is dropped when the sheet went away meanwhile.
    void start(Done done = {});
    void requestAccess();
    void checkConnection(Done done = {});
    // Reveals the candidate's conversation and finds its Delete action; nothing is pressed.
    void checkTarget(const DeletionCandidate &candidate, Done done = {});
    void checkSelection(Done done = {});
    // The plan's delete button: shows the confirmation dialog when the plan may be deleted.
    void requestDeletion();
    // The dialog closed without its action.
    void dismissConfirmation();
    // The dialog's action: closes the dialog and commits the plan.
    void confirmDeletion(Done done = {});
    void stopRemaining(Done done = {});
    void checkStatus(Done done = {});

signals:
    // Any of the three values changed.
    void changed();

private:
    void setConfirm(bool value);
    void setConnectionStatus(const QString &text);
    void setCheckingTarget(bool value);
    // Runs `operation` on a new driver; its outcome comes back on the main thread.
    void withDriver(const std::function<void(MacDeletionDriver &, MacDeletionDriver::Done)> &operation,
                    std::function<void(std::optional<QString>)> outcome);

    AppModel &m_model;
    QPointer<DeletionController> m_deletion;
    QList<DeletionCandidate> m_candidates;
    DriverFactory m_drivers;

    bool m_confirm = false;
    std::optional<QString> m_connectionStatus;
    bool m_checkingTarget = false;
};
