/*
 * Deletes a Messages conversation by driving that application's own window through accessibility
 * calls. Readiness checks, probes and deletions enter a queue that runs one at a time, and an
 * operation finishes by reporting either nothing or a failure text. A deletion opens the
 * conversation by URL, scrolls the sidebar until its row is found, picks the row's delete action,
 * asks a checkpoint, performs the action, waits for a dialog, asks the checkpoint again and
 * presses the button. Waits are scheduled on a clock instead of blocking, so shared state objects
 * carry a run from step to step.
 */
#include "deletion/AccessibilityDeletionDriver.h"

#include "deletion/DeletionSafety.h"

#include <QPointer>

const QString AccessibilityDeletionDriver::bundleIdentifier = QStringLiteral("com.apple.MobileSMS");
const QString AccessibilityDeletionDriver::accessSettingsLink =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");

namespace {
const QString lostFocus = QStringLiteral("Messages lost focus. Deletion stopped so your other work is not affected.");
const QString refusedView =
    QStringLiteral("Recently Deleted or a permanent-deletion control is open. Tavrune will not act in this view.");
const QString severalLists = QStringLiteral(
    "Open the main Messages window with its conversation sidebar visible, then try again. Tavrune could not identify "
    "a single conversation list.");
const QString notTrustedForDeleting = QStringLiteral("Enable Accessibility for Tavrune Mac before deleting.");
const QString unsupportedHandle = QStringLiteral("Unsupported recipient identifier.");
const QString noUrl = QStringLiteral("Messages could not be opened for this number.");
const QString notOpened = QStringLiteral("Messages could not be opened.");
const QString notRunningNow = QStringLiteral("Messages is not running.");
const QString noScrollControl =
    QStringLiteral("Messages does not expose the sidebar scrolling control needed to reveal this conversation.");
const QString controlRefused = QStringLiteral("Messages did not accept the expected control. Nothing else will be clicked.");
const QString notInSidebar =
    QStringLiteral("The exact conversation was not found in the Messages sidebar. No deletion was attempted.");
const QString noExactMatch = QStringLiteral(
    "Messages did not expose one exact number/email match. Saved contact names and ambiguous rows must be deleted "
    "manually.");
const QString selectionChanged = QStringLiteral("The selected conversation changed or could not be verified.");
const QString rowChanged = QStringLiteral("Messages changed its conversation row. Please review again.");
const QString dialogAlreadyOpen =
    QStringLiteral("Close the existing Messages dialog before deleting. No deletion was attempted.");
const QString unexpectedDialog = QStringLiteral("An unexpected dialog appeared. Check Messages before continuing.");
const QString dialogUnverified = QStringLiteral(
    "The deletion dialog could not be verified. It was left for your review; no confirmation was clicked.");
const QString noDeleteButton = QStringLiteral("The expected single-conversation Delete button was not found.");

// Compared with a whole trimmed, lower-cased text, so entries must be lower case. "Recover" stops
// the run, while "recover my files" does not.
const QStringList refusalWords = {QStringLiteral("recently deleted"), QStringLiteral("recover"),
                                  QStringLiteral("recover all"), QStringLiteral("delete all"),
                                  QStringLiteral("delete permanently")};
// RevealState::direction indexes both this list and pageScrolls, 0 for up and 1 for down, so the
// two must keep the same length and order.
const QStringList directions = {QStringLiteral("scroll up"), QStringLiteral("scroll down")};
const QStringList pageScrolls = {QStringLiteral("AXScrollUpByPage"), QStringLiteral("AXScrollDownByPage")};

using Failure = MacDeletionDriver::Failure;

// Runs a step that may throw the driver's failure; a failure goes to `fail`.
template <typename Step>
void guarded(Step step, const std::function<void(const Failure &)> &fail)
{
    // Only the driver's own Failure is caught; another exception passes on to the caller.
    try {
        step();
    } catch (const Failure &failure) {
        fail(failure);
    }
}

bool isDeleteText(const QString &text)
{
    // The whole text must match, with the ellipsis as one character or as three dots. "Delete..."
    // qualifies, but "Delete" and "Delete All..." do not.
    const QString lower = text.toLower();
    return lower == QStringLiteral("delete\u2026") || lower == QStringLiteral("delete...");
}
}

// Progress of one search through the sidebar. The callbacks waiting on the clock share ownership,
// which keeps it alive between scrolls.
struct AccessibilityDeletionDriver::RevealState {
    QString handle;
    AXElement app;
    qint64 pid = 0;
    int direction = 0;
    // Row descriptions from before the last scroll in this direction; unset until a scroll has
    // been made, so that the first look cannot be taken for the end of the list.
    std::optional<QStringList> previous;
    int scrolls = 0;
    std::function<void(Revealed)> revealed;
    Fail fail;
};

// What a deletion carries across its two checkpoints and the polling for a dialog. The action name
// is chosen before the first checkpoint and must still be offered by the row afterwards.
struct AccessibilityDeletionDriver::DeleteState {
    QString handle;
    Checkpoint checkpoint;
    Revealed revealed;
    QString action;
    int polls = 0;
    Done done;
};

// A null accessibility object or clock selects the platform's. m_context does no work itself: it
// is the context given to the clock for scheduled steps, and a QPointer to it tells a callback
// whether the driver still exists.
AccessibilityDeletionDriver::AccessibilityDeletionDriver(std::shared_ptr<Accessibility> accessibility, Clock *clock)
    : m_ax(accessibility ? std::move(accessibility) : Accessibility::platform()),
      m_clock(clock ? clock : &Clock::system()), m_context(std::make_unique<QObject>())
{
}

AccessibilityDeletionDriver::~AccessibilityDeletionDriver() = default;

bool AccessibilityDeletionDriver::hasMessages() const { return m_ax->hasApplication(bundleIdentifier); }

bool AccessibilityDeletionDriver::isTrusted() const { return m_ax->isProcessTrusted(); }

void AccessibilityDeletionDriver::requestAccess()
{
    m_ax->promptForTrust();
    m_ax->openUrl(QUrl(accessSettingsLink));
}

// ---- queue ----

void AccessibilityDeletionDriver::enqueue(std::function<void(Done)> operation, Done done)
{
    m_queue.push_back([this, operation = std::move(operation), done = std::move(done)] {
        // Taken before the operation starts, because by the time done returns the driver may be
        // gone and its members must not be touched.
        QPointer<QObject> alive(m_context.get());
        // m_busy is cleared before done runs, so an operation queued from inside done can start at
        // once. The startNext after done then returns early if that one is still running. An
        // operation must call this callback to let the queue move on.
        operation([this, alive, done](std::optional<QString> failure) {
            // The caller may drop the driver in its completion.
            m_busy = false;
            done(std::move(failure));
            if (alive)
                startNext();
        });
    });
    if (!m_busy)
        startNext();
}

void AccessibilityDeletionDriver::startNext()
{
    if (m_busy || m_queue.empty())
        return;
    m_busy = true;
    // Moved to a local and removed from the queue before it runs: the operation may finish
    // immediately and re-enter startNext, or lead to the driver being destroyed while this
    // function object is still executing.
    const std::function<void()> next = std::move(m_queue.front());
    m_queue.pop_front();
    next();
}

void AccessibilityDeletionDriver::later(qint64 ms, std::function<void()> fn)
{
    m_clock->schedule(ms, m_context.get(), std::move(fn));
}

// ---- reading ----

QString AccessibilityDeletionDriver::string(const QString &attribute, const AXElement &element) const
{
    // An absent attribute and one of another type both read as an empty string, so callers can
    // compare texts without a separate error path.
    const AXValue value = m_ax->attribute(element, attribute);
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    return {};
}

QList<AXElement> AccessibilityDeletionDriver::elements(const QString &attribute, const AXElement &element) const
{
    const AXValue value = m_ax->attribute(element, attribute);
    if (const QList<AXElement> *list = std::get_if<QList<AXElement>>(&value)) {
        // Null entries are left out, so callers can query the returned elements directly. A value
        // that is not a list gives an empty result.
        QList<AXElement> present;
        for (const AXElement &e : *list)
            if (e)
                present.append(e);
        return present;
    }
    return {};
}

QList<AXElement> AccessibilityDeletionDriver::children(const AXElement &element) const
{
    return elements(QStringLiteral("AXChildren"), element);
}

QStringList AccessibilityDeletionDriver::actionNames(const AXElement &element) const
{
    // A query without an answer counts as no actions, which makes the membership tests before a
    // press refuse instead of guessing.
    return m_ax->actionNames(element).value_or(QStringList{});
}

QList<AXElement> AccessibilityDeletionDriver::windowNodes(const QList<AXElement> &windows) const
{
    const std::function<QList<AXElement>(const AXElement &)> kids = [this](const AXElement &e) { return children(e); };
    QList<AXElement> nodes;
    // The walk starts afresh for each window, so windowNodeLimit is given to every window
    // separately and a large one does not use up the share of the next.
    for (const AXElement &window : windows)
        nodes.append(DeletionSafety::boundedWalk<AXElement>({window}, windowNodeLimit, kids));
    return nodes;
}

QList<AXElement> AccessibilityDeletionDriver::sidebarChildren(const AXElement &element) const
{
    // The transcript and the message entry are treated as leaves. This keeps the search for the
    // conversation list out of message content, which would otherwise count towards
    // sidebarNodeLimit.
    const QString identifier = string(QStringLiteral("AXIdentifier"), element);
    if (identifier == QStringLiteral("TranscriptCollectionView") || identifier == QStringLiteral("MessageEntryView"))
        return {};
    return children(element);
}

QStringList AccessibilityDeletionDriver::rowDescriptions(const AXElement &list) const
{
    QStringList descriptions;
    for (const AXElement &row : children(list))
        descriptions.append(string(QStringLiteral("AXDescription"), row));
    return descriptions;
}

bool AccessibilityDeletionDriver::contains(const QList<AXElement> &list, const AXElement &element) const
{
    // Identity is decided by the accessibility layer, so two handles for the same element count as
    // one.
    return std::any_of(list.begin(), list.end(), [&](const AXElement &e) { return m_ax->isSameElement(e, element); });
}

void AccessibilityDeletionDriver::checkFrontmost(qint64 pid) const
{
    // An unknown front application is treated like a wrong one. Callers repeat this check after
    // waits and checkpoints, since the user may have switched applications in the meantime.
    const std::optional<qint64> front = m_ax->frontmostApplication();
    if (!front || *front != pid)
        throw Failure::unavailable(lostFocus);
}

std::optional<AXElement> AccessibilityDeletionDriver::openApplication(qint64 *pid) const
{
    // The caller's pid is written only when Messages is running; otherwise it keeps its previous
    // value.
    const std::optional<qint64> running = m_ax->runningApplication(bundleIdentifier);
    if (!running)
        return std::nullopt;
    AXElement app = m_ax->applicationElement(*running);
    // Bounds every later read and action on Messages; a refusal leaves the platform's default.
    m_ax->setMessagingTimeout(app, messagingTimeoutSeconds);
    *pid = *running;
    return app;
}

AXElement AccessibilityDeletionDriver::conversationList(const AXElement &app) const
{
    // Having no window is reported as a sidebar transition, the one kind of failure that
    // waitForConversationList retries.
    const QList<AXElement> windows = elements(QStringLiteral("AXWindows"), app);
    if (windows.isEmpty())
        throw Failure::sidebarTransition();

    // The refusal scan covers all windows before the list is looked for, so a forbidden view stops
    // the run even when a usable list is also present.
    for (const AXElement &node : windowNodes(windows)) {
        // A menu command may bear one of these words without its view being open, so menu items do
        // not count.
        if (string(QStringLiteral("AXRole"), node) == QStringLiteral("AXMenuItem"))
            continue;
        for (const char *attribute : {"AXTitle", "AXDescription", "AXValue"}) {
            const QString text = string(QLatin1String(attribute), node).toLower().trimmed();
            if (refusalWords.contains(text))
                throw Failure::unavailable(refusedView);
        }
    }

    const std::function<QList<AXElement>(const AXElement &)> kids = [this](const AXElement &e) {
        return sidebarChildren(e);
    };
    QList<AXElement> lists;
    // An element reached by more than one path is added once; otherwise a single list could look
    // like several.
    for (const AXElement &node : DeletionSafety::boundedWalk<AXElement>(windows, sidebarNodeLimit, kids))
        if (string(QStringLiteral("AXIdentifier"), node) == QStringLiteral("ConversationList") && !contains(lists, node))
            lists.append(node);
    if (lists.isEmpty())
        throw Failure::sidebarTransition();
    // Several distinct lists are a final failure, because waiting would not tell which one to use.
    // An empty result is retryable.
    if (lists.size() > 1)
        throw Failure::unavailable(severalLists);
    return lists.first();
}

AXElement AccessibilityDeletionDriver::verifiedRow(const AXElement &app, const QString &handle) const
{
    const AXElement list = conversationList(app);
    const QList<AXElement> rows = children(list);
    QList<AXElement> matches;
    QList<AXElement> selected;
    // Matches and selections are gathered over all rows first, since both must be unique. If row A
    // matches but row B is selected, the result is selectionChanged; if A and B both match, it is
    // noExactMatch whichever is selected.
    for (const AXElement &row : rows) {
        if (DeletionSafety::rowTitle(string(QStringLiteral("AXDescription"), row), handle))
            matches.append(row);
        // A selection value that is missing or not a boolean counts as not selected.
        const AXValue isSelected = m_ax->attribute(row, QStringLiteral("AXSelected"));
        if (const bool *flag = std::get_if<bool>(&isSelected); flag && *flag)
            selected.append(row);
    }
    if (matches.size() != 1)
        throw Failure::unavailable(noExactMatch);
    if (selected.size() != 1 || !m_ax->isSameElement(selected.first(), matches.first()))
        throw Failure::unavailable(selectionChanged);
    return matches.first();
}

QString AccessibilityDeletionDriver::deleteAction(const AXElement &row) const
{
    QStringList qualifying;
    // An action may qualify by its description or its name but is added once. The name is what is
    // kept, because performAction takes it. A row with two qualifying actions is refused, as there
    // is no ground for preferring one.
    for (const QString &name : actionNames(row)) {
        const QString description = m_ax->actionDescription(row, name).value_or(QString());
        if (isDeleteText(description) || isDeleteText(name))
            qualifying.append(name);
    }
    if (qualifying.size() != 1)
        throw Failure::unavailable(noVerifiedDeleteActionText);
    return qualifying.first();
}

QList<AXElement> AccessibilityDeletionDriver::openDialogs(const AXElement &app) const
{
    QList<AXElement> dialogs;
    // Sheets are recognised by role and dialogs by subrole. Removing repeats matters to
    // pollConfirmation, which refuses as soon as there are two.
    for (const AXElement &node : windowNodes(elements(QStringLiteral("AXWindows"), app)))
        if ((string(QStringLiteral("AXRole"), node) == QStringLiteral("AXSheet")
             || string(QStringLiteral("AXSubrole"), node) == QStringLiteral("AXDialog"))
            && !contains(dialogs, node))
            dialogs.append(node);
    return dialogs;
}

// ---- operations ----

void AccessibilityDeletionDriver::checkReadiness(Done done)
{
    enqueue(
        [this](Done finish) {
            // Neither trust nor opening Messages helps where there is no Messages.
            if (!hasMessages())
                return finish(noMessagesText);
            if (!isTrusted())
                return finish(notTrustedText);
            qint64 pid = 0;
            const std::optional<AXElement> app = openApplication(&pid);
            if (!app)
                return finish(notRunningText);
            std::optional<QString> failure;
            // The list itself is discarded; only whether it can be identified matters. There is no
            // retry here, so a sidebar that is still appearing is reported as a failure.
            guarded([&] { conversationList(*app); }, [&](const Failure &f) { failure = f.description(); });
            finish(failure);
        },
        std::move(done));
}

void AccessibilityDeletionDriver::waitForConversationList(const AXElement &app, qint64 pid, int attempt,
                                                          std::function<void(AXElement)> found, Fail fail)
{
    std::optional<AXElement> list;
    std::optional<Failure> failure;
    guarded(
        [&] {
            // Focus comes first, so that a switch to another application ends the wait instead of
            // being retried.
            checkFrontmost(pid);
            list = conversationList(app);
        },
        [&](const Failure &f) { failure = f; });
    if (list)
        return found(*list);
    // Only a transition is worth waiting for. Attempts are counted from 1, so a limit of 3 would
    // give three looks with two pauses between them, after which the last failure is reported.
    if (failure->kind == Failure::Kind::sidebarTransition && attempt < sidebarAttempts)
        return later(sidebarPauseMs, [this, app, pid, attempt, found, fail] {
            waitForConversationList(app, pid, attempt + 1, found, fail);
        });
    fail(*failure);
}

void AccessibilityDeletionDriver::reveal(const QString &handle, std::function<void(Revealed)> revealed, Fail fail)
{
    if (!isTrusted())
        return fail(Failure::unavailable(notTrustedForDeleting));
    if (!DeletionSafety::isExactHandle(handle))
        return fail(Failure::unavailable(unsupportedHandle));
    QUrl url;
    url.setScheme(QStringLiteral("sms"));
    url.setPath(handle);
    // The URL must print back as exactly the handle given. A character that QUrl encodes or reads
    // differently could otherwise address another conversation.
    if (!url.isValid() || url.toString() != QStringLiteral("sms:") + handle)
        return fail(Failure::unavailable(noUrl));
    // Brings Messages forward with this conversation selected; the steps below rely on that.
    if (!m_ax->openUrl(url))
        return fail(Failure::unavailable(notOpened));

    auto state = std::make_shared<RevealState>();
    state->handle = handle;
    state->revealed = std::move(revealed);
    state->fail = std::move(fail);
    // Opening the URL may have launched Messages, so its process and application element are
    // looked up only after the pause.
    later(openSettleMs, [this, state] {
        const std::optional<AXElement> app = openApplication(&state->pid);
        if (!app)
            return state->fail(Failure::unavailable(notRunningNow));
        state->app = *app;
        revealLook(state);
    });
}

// Takes one look at the sidebar. It ends with a verified row, or scrolls once and schedules itself
// again, or moves on to the other direction.
void AccessibilityDeletionDriver::revealLook(const std::shared_ptr<RevealState> &state)
{
    try {
        checkFrontmost(state->pid);
    } catch (const Failure &f) {
        return state->fail(f);
    }
    waitForConversationList(
        state->app, state->pid, 1,
        [this, state](const AXElement &list) {
            const QStringList descriptions = rowDescriptions(list);
            const bool shown = std::any_of(descriptions.begin(), descriptions.end(), [&](const QString &d) {
                return DeletionSafety::rowTitle(d, state->handle);
            });
            if (shown) {
                // A doubtful row ends the reveal here: scrolling on could only find another.
                AXElement row;
                try {
                    row = verifiedRow(state->app, state->handle);
                } catch (const Failure &f) {
                    return state->fail(f);
                }
                return state->revealed(Revealed{state->app, row, state->pid});
            }
            // Unchanged descriptions after a scroll mean that the list did not move, so this
            // direction has reached its end.
            if (state->previous && *state->previous == descriptions)
                return revealNextDirection(state);

            const QString direction = directions[state->direction];
            QStringList qualifying;
            for (const QString &name : actionNames(list)) {
                const QString description = m_ax->actionDescription(list, name).value_or(QString());
                // Any of the three tests is enough, and an action passing several of them still
                // counts once. None or more than one qualifying action ends the reveal.
                if (description.toLower() == direction || name.toLower() == direction
                    || name == pageScrolls[state->direction])
                    qualifying.append(name);
            }
            if (qualifying.size() != 1)
                return state->fail(Failure::unavailable(noScrollControl));
            // The action names are read again immediately before the action, since the list may
            // have changed. An absent name and a refused action are handled alike.
            if (!actionNames(list).contains(qualifying.first()) || !m_ax->performAction(list, qualifying.first()))
                return state->fail(Failure::unavailable(controlRefused));
            later(scrollSettleMs, [this, state, descriptions] {
                // The count ends a direction even when the rows keep changing, for example as
                // messages arrive, so the search stays bounded.
                if (++state->scrolls >= scrollsPerDirection)
                    return revealNextDirection(state);
                state->previous = descriptions;
                revealLook(state);
            });
        },
        state->fail);
}

void AccessibilityDeletionDriver::revealNextDirection(const std::shared_ptr<RevealState> &state)
{
    // The index goes from 0 to 1 for the second direction; at 2 it equals the size of the list and
    // the conversation counts as not found.
    if (++state->direction >= directions.size())
        return state->fail(Failure::unavailable(notInSidebar));
    // The rows shown now may equal the remembered ones, as they do at the top of the list. Keeping
    // them would end the new direction before its first scroll.
    state->previous.reset();
    state->scrolls = 0;
    revealLook(state);
}

void AccessibilityDeletionDriver::probe(const QString &handle, Done done)
{
    // Runs the same reveal and action lookup that a deletion begins with, but stops before any
    // checkpoint, so it tells whether the conversation can be reached and offers the action.
    enqueue(
        [this, handle](Done finish) {
            const Fail fail = [finish](const Failure &f) { finish(f.description()); };
            reveal(
                handle,
                [this, finish, fail](const Revealed &revealed) {
                    std::optional<QString> failure;
                    guarded([&] { deleteAction(revealed.row); }, [&](const Failure &f) { failure = f.description(); });
                    finish(failure);   // nothing pressed; Messages keeps showing the conversation
                },
                fail);
        },
        std::move(done));
}

void AccessibilityDeletionDriver::deleteConversation(const QString &handle, Checkpoint checkpoint, Done done)
{
    enqueue(
        [this, handle, checkpoint = std::move(checkpoint)](Done finish) {
            // Shared by the callbacks that follow, because this function returns while the reveal
            // is still waiting. A reveal that fails reports directly, and the checkpoint is then
            // not asked.
            auto state = std::make_shared<DeleteState>();
            state->handle = handle;
            state->checkpoint = checkpoint;
            state->done = finish;
            reveal(
                handle,
                [this, state](const Revealed &revealed) {
                    state->revealed = revealed;
                    deleteRevealed(state);
                },
                [finish](const Failure &f) { finish(f.description()); });
        },
        std::move(done));
}

void AccessibilityDeletionDriver::deleteRevealed(const std::shared_ptr<DeleteState> &state)
{
    // The action is found before the checkpoint, so a row without exactly one delete action fails
    // without the checkpoint being consulted.
    try {
        state->action = deleteAction(state->revealed.row);
    } catch (const Failure &f) {
        return state->done(f.description());
    }
    // The checkpoint may answer after the driver is gone. The reply is then dropped: no step runs
    // and done is not called.
    QPointer<QObject> alive(m_context.get());
    state->checkpoint([this, alive, state](std::optional<QString> refused) {
        if (!alive)
            return;
        if (refused)
            return state->done(refused);   // nothing has been pressed
        afterFirstCheckpoint(state);
    });
}

void AccessibilityDeletionDriver::afterFirstCheckpoint(const std::shared_ptr<DeleteState> &state)
{
    const Revealed &r = state->revealed;
    // The window may have changed while the checkpoint was deciding, so focus, the row, its
    // selection and its action are verified anew. The action is performed last, and an earlier
    // failure leaves the row untouched.
    try {
        checkFrontmost(r.pid);
        const AXElement current = verifiedRow(r.app, state->handle);
        if (!m_ax->isSameElement(current, r.row))
            throw Failure::unavailable(rowChanged);
        // A dialog that is already open could later be mistaken for the confirmation of this
        // deletion, so there must be none before the action.
        if (!openDialogs(r.app).isEmpty())
            throw Failure::unavailable(dialogAlreadyOpen);
        if (!actionNames(r.row).contains(state->action) || !m_ax->performAction(r.row, state->action))
            throw Failure::unavailable(controlRefused);
    } catch (const Failure &f) {
        return state->done(f.description());
    }
    state->polls = 0;
    // The first look also comes after a pause, which gives the dialog time to appear.
    later(confirmationPollMs, [this, state] { pollConfirmation(state); });
}

void AccessibilityDeletionDriver::pollConfirmation(const std::shared_ptr<DeleteState> &state)
{
    const Revealed &r = state->revealed;
    AXElement button;
    try {
        checkFrontmost(r.pid);
        const QList<AXElement> dialogs = openDialogs(r.app);
        // With two dialogs it is not clear which belongs to this deletion, so neither is answered.
        if (dialogs.size() >= 2)
            throw Failure::unavailable(unexpectedDialog);
        // With a limit of 5, four empty looks schedule another and the fifth finishes without a
        // failure. That outcome means only that no dialog came up.
        if (dialogs.isEmpty()) {
            // No confirmation was asked for; the engine verifies in the database.
            if (++state->polls >= confirmationPolls)
                return state->done(std::nullopt);
            return later(confirmationPollMs, [this, state] { pollConfirmation(state); });
        }
        const std::function<QList<AXElement>(const AXElement &)> kids = [this](const AXElement &e) {
            return children(e);
        };
        const QList<AXElement> nodes = DeletionSafety::boundedWalk<AXElement>({dialogs.first()}, dialogNodeLimit, kids);
        QStringList texts;
        QList<AXElement> buttons;
        // Titles, values and descriptions of all visited nodes are joined into one text, so
        // wording spread over several labels is judged as a whole.
        for (const AXElement &node : nodes) {
            const QString title = string(QStringLiteral("AXTitle"), node);
            texts.append(title + QLatin1Char(' ') + string(QStringLiteral("AXValue"), node) + QLatin1Char(' ')
                         + string(QStringLiteral("AXDescription"), node));
            // The title must match exactly, including case. A button named "Delete All" is
            // therefore not a candidate.
            if (string(QStringLiteral("AXRole"), node) == QStringLiteral("AXButton")
                && (title == QStringLiteral("Delete") || title == QStringLiteral("Delete Conversation")))
                buttons.append(node);
        }
        // The wording is judged before the buttons are counted, because a Delete button alone does
        // not show what the dialog would delete.
        if (!DeletionSafety::isConversationDeleteDialog(texts.join(QLatin1Char(' '))))
            throw Failure::unavailable(dialogUnverified);
        if (buttons.size() != 1)
            throw Failure::unavailable(noDeleteButton);
        button = buttons.first();
    } catch (const Failure &f) {
        return state->done(f.description());
    }
    // Second use of the same checkpoint, now directly before the confirming press. The driver may
    // disappear during this wait as well.
    QPointer<QObject> alive(m_context.get());
    state->checkpoint([this, alive, state, button](std::optional<QString> refused) {
        if (!alive)
            return;
        if (refused)
            return state->done(refused);   // the dialog stays open, unconfirmed
        confirm(state, button);
    });
}

void AccessibilityDeletionDriver::confirm(const std::shared_ptr<DeleteState> &state, const AXElement &button)
{
    const QString press = QStringLiteral("AXPress");
    // Focus and the button's actions are read again after the checkpoint. A button that no longer
    // answers offers no actions and is refused without a press.
    try {
        checkFrontmost(state->revealed.pid);
        if (!actionNames(button).contains(press) || !m_ax->performAction(button, press))
            throw Failure::unavailable(controlRefused);
    } catch (const Failure &f) {
        return state->done(f.description());
    }
    // No failure means that the press was accepted; it does not show that the conversation is
    // gone.
    state->done(std::nullopt);
}
