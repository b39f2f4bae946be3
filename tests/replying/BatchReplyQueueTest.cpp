/*
 * Drives the batch reply queue through whole review sessions and checks what the user would see.
 * The queue asks for a review by signal; Reviewer plays the sheet, sends into a fake composer and
 * reports back with reviewFinished and then reviewClosed. The session holds what the tests read
 * afterwards: texts, statuses, the notice and the submitted ids. These objects refer to one
 * another, so they are dropped and rebuilt in a fixed order.
 */
#include "replying/BatchReplyQueue.h"

#include "BatchReplyFixture.h"
#include "replying/BatchReplySession.h"
#include "replying/MacMessageSender.h"
#include "support/FakeMessageComposer.h"

namespace {

using Mode = FakeMessageComposer::Mode;

// Stands in for the review sheet: it sends through a real MacMessageSender, reports
// every result to the queue, closes itself after a submitted hand-off, and otherwise
// closes only when the user cancels.
class Reviewer {
public:
    Reviewer(BatchReplyQueue &queue, MessageComposer &composer) : m_queue(queue), m_composer(composer)
    {
        // The connection has no context object and lasts as long as the queue, so no review may be
        // requested once this Reviewer is gone.
        QObject::connect(&queue, &BatchReplyQueue::reviewRequested, [this](const BatchReplyDraft &record) {
            ++opened;
            shown.append(record.conversationID);
            m_record = record;
            m_text = record.text;
            // Each review gets its own sender, so no hand-off state carries over from the one
            // before.
            m_sender = std::make_unique<MacMessageSender>(m_composer);
        });
    }

    // The record is present exactly while the sheet is open: set when a review is requested,
    // dropped in close().
    bool isOpen() const { return m_record.has_value(); }
    void edit(const QString &text) { m_text = text; }
    void send()
    {
        ASSERT_TRUE(isOpen());
        // Copied into the callback, so the answer is reported for this conversation whatever
        // m_record holds by then.
        const QString id = m_record->conversationID;
        m_sender->send(m_record->recipients, m_text, [this, id](const MessageReviewResult &result) {
            m_queue.reviewFinished(id, result, m_text);
            // A failed result leaves the sheet open with its text, so send() can be called again
            // for the same review.
            if (result.kind == MessageReviewResult::Kind::submitted)
                close();
        });
        // The second round picks up events posted while the first one ran.
        QCoreApplication::processEvents();   // the composer answers queued
        QCoreApplication::processEvents();
    }
    void cancel()
    {
        ASSERT_TRUE(isOpen());
        if (m_sender->sending())
            return;   // the sheet refuses to close while a hand-off runs
        m_queue.reviewFinished(m_record->conversationID, MessageReviewResult::cancelled(), m_text);
        close();
    }

    int opened = 0;
    QStringList shown;

private:
    void close()
    {
        // The record goes before the queue is told, because reviewClosed can open the next review
        // at once, and that sets m_record again. In the other order the new record would be wiped.
        m_record.reset();
        m_queue.reviewClosed();
    }

    BatchReplyQueue &m_queue;
    MessageComposer &m_composer;
    std::optional<BatchReplyDraft> m_record;
    QString m_text;
    std::unique_ptr<MacMessageSender> m_sender;
};

class BatchReplyQueueTest : public BatchReplyFixture {
protected:
    void SetUp() override
    {
        BatchReplyFixture::SetUp();
        reset();
    }

    // A fresh sheet over the inbox as it is now.
    void reset(QHash<QString, QString> targets = {})
    {
        // Drops the reviewer before the queue it refers to, and the queue before its session, then
        // builds them the other way round. The session takes the conversations as they are now, so
        // messages that arrive later count as changes against it.
        reviewer.reset();
        queue.reset();
        session = std::make_unique<BatchReplySession>(*model, model->snapshot().conversations, std::move(targets));
        queue = std::make_unique<BatchReplyQueue>(*session);
        reviewer = std::make_unique<Reviewer>(*queue, composer);
    }

    QString status(const QString &id) const { return session->statuses().value(id); }
    QStringList handedOff() const
    {
        QStringList handles;
        // A repeated attempt adds another entry, so retries show up in the comparison.
        for (const auto &h : composer.handOffs)
            handles << h.recipients.join(",");
        return handles;
    }
    static QStringList handles(const QStringList &ids)
    {
        QStringList list;
        for (const QString &id : ids)
            list << handle(id);
        return list;
    }

    // Declared first, and so destroyed last, because the reviewer keeps a reference to it.
    FakeMessageComposer composer;
    std::unique_ptr<BatchReplySession> session;
    std::unique_ptr<BatchReplyQueue> queue;
    std::unique_ptr<Reviewer> reviewer;
};

// Expected both as the status line and as the notice after a failed hand-off.
const QString failed = MacMessageSender::failurePrefix + QStringLiteral("The phone is not connected. Batch paused.");

// One step of the user or of the world, and what the sheet shows after all of them.
struct Step {
    // arg is a conversation id for Arrive and the new text for Edit. mode counts only for Compose,
    // where its default makes the composer succeed again.
    enum Op { Start, Send, Cancel, Edit, Arrive, Compose } op;
    QString arg;
    Mode mode = Mode::Succeeds;
};

// Holds the state after the last step. statuses is compared as a whole map, so a conversation that
// is not listed must have no status line.
struct Case {
    const char *name;
    std::vector<Step> steps;
    QStringList shown;                    // conversation ids in the order their reviews opened
    QStringList handOffs;                 // conversation ids in the order Messages was asked
    QSet<QString> submitted;
    QHash<QString, QString> statuses;     // every status line, by conversation id
    std::optional<QString> notice;
    bool running;
};

TEST_F(BatchReplyQueueTest, RunsThroughTheReadyRecordsOneReviewAtATime)
{
    const QString sub = BatchReplyQueue::submittedStatus;
    const QString changed = BatchReplyQueue::changedStatus;
    const QString paused = BatchReplyQueue::cancelledStatus;
    // In the retry row "a" is reviewed once but handed off twice. The second attempt is submitted,
    // yet the notice of the failure stays and "b" is not opened, because the failure had already
    // paused the queue.
    const std::vector<Case> cases = {
        {"every review submitted",
         {{Step::Start}, {Step::Send}, {Step::Send}, {Step::Send}},
         {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {{"a", sub}, {"b", sub}, {"c", sub}}, std::nullopt, false},
        {"a conversation changed while an earlier review was open",
         {{Step::Start}, {Step::Arrive, "b"}, {Step::Send}, {Step::Send}},
         {"a", "c"}, {"a", "c"}, {"a", "c"}, {{"a", sub}, {"b", changed}, {"c", sub}}, std::nullopt, false},
        {"cancelling the second review pauses before the third",
         {{Step::Start}, {Step::Send}, {Step::Cancel}},
         {"a", "b"}, {"a"}, {"a"}, {{"a", sub}, {"b", paused}}, paused, false},
        {"a new start offers the paused and remaining replies",
         {{Step::Start}, {Step::Send}, {Step::Cancel}, {Step::Start}, {Step::Send}, {Step::Send}},
         {"a", "b", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {{"a", sub}, {"b", sub}, {"c", sub}}, std::nullopt, false},
        {"a failure pauses and keeps the review open",
         {{Step::Compose, {}, Mode::Fails}, {Step::Start}, {Step::Send}},
         {"a"}, {"a"}, {}, {{"a", failed}}, failed, true},
        {"sending again after a failure submits but stays paused",
         {{Step::Compose, {}, Mode::Fails}, {Step::Start}, {Step::Send}, {Step::Compose}, {Step::Send}},
         {"a"}, {"a", "a"}, {"a"}, {{"a", sub}}, failed, false},
        {"cancelling after a failure",
         {{Step::Compose, {}, Mode::Fails}, {Step::Start}, {Step::Send}, {Step::Cancel}},
         {"a"}, {"a"}, {}, {{"a", paused}}, paused, false},
        {"Messages never reports: the review stays open and nothing moves on",
         {{Step::Compose, {}, Mode::NeverReports}, {Step::Start}, {Step::Send}, {Step::Cancel}, {Step::Start}},
         {"a"}, {"a"}, {}, {}, std::nullopt, true},
        {"Messages reports twice: counted once, the next review is untouched",
         {{Step::Compose, {}, Mode::ReportsTwice}, {Step::Start}, {Step::Send}},
         {"a", "b"}, {"a"}, {"a"}, {{"a", sub}}, std::nullopt, true},
        {"every record changed: nothing opens",
         {{Step::Arrive, "a"}, {Step::Arrive, "b"}, {Step::Arrive, "c"}, {Step::Start}},
         {}, {}, {}, {}, std::nullopt, false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Publishes the original inbox again to undo the arrivals of the row before; this has to
        // come before reset(), which builds the session from the current snapshot.
        show(inbox);
        composer.mode = Mode::Succeeds;
        composer.handOffs.clear();
        reset();
        for (const Step &step : c.steps) {
            switch (step.op) {
            case Step::Start: queue->start(); break;
            case Step::Send: reviewer->send(); break;
            case Step::Cancel: reviewer->cancel(); break;
            case Step::Edit: reviewer->edit(step.arg); break;
            case Step::Arrive: arrive(step.arg); break;
            case Step::Compose: composer.mode = step.mode; break;
            }
        }
        EXPECT_EQ(reviewer->shown, c.shown);
        EXPECT_EQ(session->submitted(), c.submitted);
        EXPECT_EQ(session->statuses(), c.statuses);
        EXPECT_EQ(session->notice(), c.notice);
        EXPECT_EQ(queue->running(), c.running);
        EXPECT_EQ(handedOff(), handles(c.handOffs));
    }
}

TEST_F(BatchReplyQueueTest, TheSampleInboxNeverStartsTheQueue)
{
    model->enterDemo();
    reset();
    // Makes sure there are replies to offer, so an empty list cannot be the reason that nothing
    // opens.
    ASSERT_FALSE(session->readyItems().isEmpty());
    queue->start();
    EXPECT_EQ(reviewer->opened, 0);
    EXPECT_FALSE(queue->running());
}

// The times are free when proposed and taken before the queue reaches them. The check comes before
// the review of "b" opens, so the queue stops with "a" sent, the text of "b" unchanged and "c" not
// reached.
TEST_F(BatchReplyQueueTest, ProposalsThatAreNoLongerFreeStopTheQueueBeforeTheReview)
{
    session->addProposals("b");
    const QList<TimeSlot> proposed = session->proposedSlots().value("b");
    ASSERT_FALSE(proposed.isEmpty());
    const QString benText = session->items()[1].text;
    // Covers exactly the first proposed slot; one taken time is enough to stop the queue.
    env.events->addEvent("home", proposed[0].start, proposed[0].end);

    queue->start();
    reviewer->send();   // Ana's reply has no proposals
    // Takes the wording from the calendar itself, so the test does not depend on the exact text.
    const QString conflict = model->calendar()->verify(proposed)->description;
    EXPECT_EQ(reviewer->shown, QStringList{"a"});
    EXPECT_EQ(status("b"), conflict);
    EXPECT_EQ(session->notice(), conflict);
    EXPECT_FALSE(queue->running());
    EXPECT_EQ(session->items()[1].text, benText);
    EXPECT_FALSE(session->statuses().contains("c"));
    EXPECT_EQ(handedOff(), handles({"a"}));
}

// A list that is present but empty differs from no list at all: contains is true, yet nothing in
// it can clash.
TEST_F(BatchReplyQueueTest, AnEmptyListOfStoredProposalsHasNothingToRecheck)
{
    storeDraft("a", "See you then", true, QList<TimeSlot>{});
    reset();
    ASSERT_TRUE(session->proposedSlots().contains("a"));
    queue->start();
    EXPECT_FALSE(session->notice());
    EXPECT_EQ(reviewer->shown, QStringList{"a"});
}

// The reply that proposed a time now taken is rewritten in the user's own words: it no
// longer offers that time, so it goes to review as written and is saved without it.
TEST_F(BatchReplyQueueTest, ATakenTimeWrittenOutOfTheReplyNoLongerStopsTheQueue)
{
    session->addProposals("b");
    const QList<TimeSlot> proposed = session->proposedSlots().value("b");
    ASSERT_FALSE(proposed.isEmpty());
    env.events->addEvent("home", proposed[0].start, proposed[0].end);
    session->setText(1, "Sounds lovely - see you Tuesday!");

    queue->start();
    // start() saves edited records up front, so the draft of "b" can be read while the review of
    // "a" is still open.
    const auto saved = model->preparedDraft(conversation("b"), {});
    // Two things have to be present, the draft and its list of proposals; the list then has to be
    // empty.
    ASSERT_TRUE(saved && saved->proposedSlots);
    EXPECT_TRUE(saved->proposedSlots->isEmpty()) << "the times it no longer offers are not saved";
    reviewer->send();   // Ana's
    EXPECT_FALSE(session->notice());
    EXPECT_EQ(reviewer->shown, (QStringList{"a", "b"}));
    reviewer->send();
    EXPECT_EQ(composer.handOffs.last().text, "Sounds lovely - see you Tuesday!");
    EXPECT_EQ(status("b"), BatchReplyQueue::submittedStatus);
}

// Follows two records. "a" was not edited, so text changed in its review stays in the session but
// is not saved as a draft. "b" was edited before the start, so the text from its review is saved
// at the next start.
TEST_F(BatchReplyQueueTest, TheReviewsFinalTextIsKeptAndSavedOnlyForEditedRecords)
{
    session->setText(1, "Coffee on Tuesday?");   // Ben's record is the user's own
    queue->start();
    reviewer->edit("Ana's text, changed in the review");
    reviewer->cancel();
    EXPECT_EQ(session->items()[0].text, "Ana's text, changed in the review");
    EXPECT_FALSE(session->edited().contains("a")) << "a review's text is not an edit";

    // The next start saves edits, clears the notice and offers Ana's reply again.
    ASSERT_TRUE(session->notice());
    queue->start();
    EXPECT_FALSE(session->notice());
    EXPECT_EQ(reviewer->shown, (QStringList{"a", "a"}));
    EXPECT_FALSE(model->preparedDraft(conversation("a"), {}));
    ASSERT_TRUE(model->preparedDraft(conversation("b"), {}));
    EXPECT_EQ(model->preparedDraft(conversation("b"), {})->text, "Coffee on Tuesday?");

    reviewer->send();
    reviewer->edit("Ben's text, changed in the review");
    reviewer->cancel();
    queue->start();
    // The cancelled review left its text in the session, and this start writes it over the earlier
    // draft.
    EXPECT_EQ(model->preparedDraft(conversation("b"), {})->text, "Ben's text, changed in the review");
    // The cancelled first review handed nothing off, so the first hand-off comes from the second
    // review of "a" and carries the text kept from the first.
    EXPECT_EQ(composer.handOffs.first().text, "Ana's text, changed in the review");
}

} // namespace
