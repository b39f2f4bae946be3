/*
 * Connects the review sheet's controls to the model's deletion controller and to short-lived
 * drivers. Preparing, confirming, cancelling and refreshing go to the controller, while the two
 * checks run through withDriver() and come back as a status text. What the sheet shows is computed
 * afresh from input() on each call of state(), and the private setters emit changed() when the
 * sheet's own values move.
 */
#include "deletion/DeletionReviewActions.h"

#include "core/AppModel.h"
#include "deletion/DeletionController.h"
#include "deletion/AccessibilityDeletionDriver.h"
#include "deletion/MacDeletionEngine.h"

#include <QCoreApplication>
#include <QMetaObject>

// The default factory holds the model by reference and the methods use m_deletion without a null
// test, so the model and its controller must outlive the calls made here.
DeletionReviewActions::DeletionReviewActions(AppModel &model, QList<DeletionCandidate> candidates,
                                             DriverFactory drivers, QObject *parent)
    : QObject(parent),
      m_model(model),
      m_deletion(model.deletion()),
      m_candidates(std::move(candidates)),
      m_drivers(drivers ? std::move(drivers) : DriverFactory([&model] {
          return std::make_unique<AccessibilityDeletionDriver>(nullptr, &model.clock());
      }))
{
}

DeletionReviewState::Input DeletionReviewActions::input() const
{
    DeletionReviewState::Input in;
    in.candidates = m_candidates;
    in.plan = m_deletion->plan();
    in.receipt = m_deletion->receipt();
    in.busy = m_deletion->busy();
    in.error = m_deletion->error();
    in.demo = m_model.demo();
    in.conversations = m_model.snapshot().conversations;
    // The time is read on each call, so a later state() can find the plan expired although nothing
    // else changed.
    in.now = m_model.clock().now();
    in.checkingTarget = m_checkingTarget;
    in.connectionStatus = m_connectionStatus;
    in.messagesHere = messagesHere();
    return in;
}

bool DeletionReviewActions::messagesHere() const { return m_deletion->engine()->hasMessages(); }

DeletionReviewState DeletionReviewActions::state() const { return DeletionReviewState::from(input()); }

void DeletionReviewActions::start(Done done)
{
    QPointer<DeletionReviewActions> self(this);
    // The conditions are tested when this runs, which may be after a refresh, so they see the
    // state of that moment. `done` is called even when the sheet is gone.
    auto prepare = [self, done] {
        // The appearance task ends with the sheet.
        if (!self || self->m_candidates.isEmpty() || self->m_model.demo() || !self->messagesHere()) {
            if (done)
                done();
            return;
        }
        self->m_deletion->prepare(self->m_candidates, done);
    };
    const auto &receipt = m_deletion->receipt();
    if (receipt && receipt->isActive())
        m_deletion->refresh(prepare);
    else
        prepare();
}

// The driver is a temporary that is destroyed at the end of this statement; no answer is awaited.
void DeletionReviewActions::requestAccess() { m_drivers()->requestAccess(); }

void DeletionReviewActions::withDriver(const std::function<void(MacDeletionDriver &, MacDeletionDriver::Done)> &operation,
                                       std::function<void(std::optional<QString>)> outcome)
{
    // The driver lives until it answers, even when the sheet is gone by then; the
    // answer may come on the driver's own thread, so it is handed to the main thread.
    std::shared_ptr<MacDeletionDriver> driver = m_drivers();
    QPointer<DeletionReviewActions> self(this);
    // Copies of the callback share this one holder, so a single reset() drops the driver for all
    // of them. Otherwise a driver that stores its callback would keep itself alive.
    auto keep = std::make_shared<std::shared_ptr<MacDeletionDriver>>(driver);
    operation(*driver, [self, keep, outcome](std::optional<QString> failure) {
        // The queued call makes even an immediate answer arrive after withDriver() has returned,
        // and `self` is tested on the main thread, where the sheet's object lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, keep, outcome, failure] {
                if (self)
                    outcome(failure);
                keep->reset();
            },
            Qt::QueuedConnection);
    });
}

void DeletionReviewActions::checkConnection(Done done)
{
    QPointer<DeletionReviewActions> self(this);
    withDriver([](MacDeletionDriver &driver, MacDeletionDriver::Done answer) { driver.checkReadiness(answer); },
               [self, done](std::optional<QString> failure) {
                   // No failure means ready. `self` needs no test here, because withDriver() calls
                   // the outcome only while the object exists; for the same reason `done` is not
                   // called once the sheet is gone.
                   self->setConnectionStatus(failure.value_or(DeletionReviewState::connectionReadyText));
                   if (done)
                       done();
               });
}

void DeletionReviewActions::checkTarget(const DeletionCandidate &candidate, Done done)
{
    const auto &receipt = m_deletion->receipt();
    // Refuses a second check while one runs, a group or empty participant list, and any check
    // during an active batch. `done` still runs, so a caller waiting on it is not left hanging.
    if (m_checkingTarget || candidate.participants.size() != 1 || (receipt && receipt->isActive())) {
        if (done)
            done();
        return;
    }
    setCheckingTarget(true);
    const QString handle = candidate.participants.first();
    QPointer<DeletionReviewActions> self(this);
    withDriver([handle](MacDeletionDriver &driver, MacDeletionDriver::Done answer) { driver.probe(handle, answer); },
               [self, done](std::optional<QString> failure) {
                   // The text is set before the flag is cleared, so the result is already in place
                   // when the sheet stops showing the check as running.
                   self->setConnectionStatus(failure.value_or(DeletionReviewState::targetVerifiedText));
                   self->setCheckingTarget(false);
                   if (done)
                       done();
               });
}

void DeletionReviewActions::checkSelection(Done done)
{
    // The button is disabled or absent in these states; a stray call must not read
    // Messages in the sample inbox either, nor review what cannot be deleted here.
    if (m_candidates.isEmpty() || m_model.demo() || !messagesHere()) {
        if (done)
            done();
        return;
    }
    m_deletion->prepare(m_candidates, done);
}

void DeletionReviewActions::requestDeletion()
{
    // Judges the plan again at the moment of the click, so one that expired since the sheet was
    // last drawn does not open the dialog.
    const DeletionReviewState s = state();
    if (s.plan && s.plan->expiry.deleteEnabled)
        setConfirm(true);
}

void DeletionReviewActions::dismissConfirmation() { setConfirm(false); }

void DeletionReviewActions::confirmDeletion(Done done)
{
    setConfirm(false);
    m_deletion->confirm(done);
}

void DeletionReviewActions::stopRemaining(Done done) { m_deletion->cancel(done); }

void DeletionReviewActions::checkStatus(Done done) { m_deletion->refresh(done); }

void DeletionReviewActions::setConfirm(bool value)
{
    // Unchanged values emit nothing, so a dismissConfirmation() that follows confirmDeletion()
    // causes no second signal.
    if (m_confirm == value)
        return;
    m_confirm = value;
    emit changed();
}

void DeletionReviewActions::setConnectionStatus(const QString &text)
{
    // Emits without comparing, so repeating a check signals again even when the text is the same.
    m_connectionStatus = text;
    emit changed();
}

void DeletionReviewActions::setCheckingTarget(bool value)
{
    if (m_checkingTarget == value)
        return;
    m_checkingTarget = value;
    emit changed();
}
