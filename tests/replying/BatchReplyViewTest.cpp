/*
 * Operates the batch reply sheet through its widgets and checks what the user would see together
 * with what reaches the session and the stored drafts. Widgets are found by object name, either in
 * the whole sheet or inside one card, and clicks, typed text and key presses take the same path as
 * real input. Sending goes to a fake composer that records each hand-off. The view refers to the
 * fixture's model and to that composer, so it has to be destroyed before them. The last tests also
 * save pictures of the sheet.
 */
#include "replying/BatchReplyView.h"

#include "BatchReplyFixture.h"
#include "inbox_screens/Theme.h"
#include "replying/BatchReplyQueue.h"
#include "replying/BatchReplySession.h"
#include "replying/MacMessageReview.h"
#include "support/FakeMessageComposer.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace {

class BatchReplyViewTest : public BatchReplyFixture {
protected:
    // The default locale and time zone belong to the whole process, so the old ICU values are kept
    // for TearDown. The fixed ones are set before the base setup, so that whatever it builds
    // already sees them and dates read the same on each machine.
    void SetUp() override
    {
        zone.reset(icu::TimeZone::createDefault());
        locale = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // adoptDefault takes ownership of the zone, so the new object must not be deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        BatchReplyFixture::SetUp();
    }
    void TearDown() override
    {
        // The view goes first, because closing it can still save drafts through the model.
        view.reset();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        // release gives up the pointer because ICU now owns it; with get, the zone would be
        // deleted twice.
        icu::TimeZone::adoptDefault(zone.release());
    }

    // Replaces the view of an earlier call, so a reference returned before is no longer valid. The
    // fixed size is the one capture expects, and processing events lets the first show and layout
    // finish.
    BatchReplyView &open(QList<Conversation> selection = {}, QHash<QString, QString> targets = {})
    {
        if (selection.isEmpty())
            selection = model->snapshot().conversations;
        view = std::make_unique<BatchReplyView>(*model, selection, std::move(targets), composer);
        view->resize(760, 900);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // Searches all descendants and returns null if there is no match. Names repeated on the cards
    // would give just one of them, so those are looked up with inCard.
    template <typename T> T *part(const char *name) const { return view->findChild<T *>(QLatin1String(name)); }
    // The row must exist, since card gives null past the last one.
    template <typename T> T *inCard(int row, const char *name) const
    {
        return view->card(row)->findChild<T *>(QLatin1String(name));
    }
    QString text(const char *name) const { return part<QLabel>(name)->text(); }
    // isHidden tells whether the widget itself was hidden, so the answer does not depend on its
    // parents being on screen.
    bool shown(int row, const char *name) const { return !inCard<QWidget>(row, name)->isHidden(); }
    // The order is proposals, prepare, start; the expected lists in the tests rely on it.
    QList<bool> columnButtons() const
    {
        return {part<QAbstractButton>("addProposals")->isEnabled(), part<QAbstractButton>("prepare")->isEnabled(),
                part<QAbstractButton>("start")->isEnabled()};
    }
    // A failed ASSERT leaves only this helper and not the calling test. The short wait runs the
    // event loop so that the queue can close this review and open the next.
    void pressInReview(const char *button)
    {
        ASSERT_TRUE(view->currentReview());
        view->currentReview()->findChild<QAbstractButton *>(QLatin1String(button))->click();
        QTest::qWait(5);
    }

    void capture(const QString &name)
    {
        QTest::qWait(20);
        const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QPixmap shot = view->grab();
        // grab returns device pixels, so this size holds only at a scale factor of 1.
        EXPECT_EQ(shot.size(), QSize(760, 900));
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Declared before the view so that it is destroyed after it, as members are destroyed in
    // reverse order.
    FakeMessageComposer composer;
    std::unique_ptr<BatchReplyView> view;
    std::unique_ptr<icu::TimeZone> zone;
    icu::Locale locale;
};

TEST_F(BatchReplyViewTest, AnEmptySelectionShowsTheFrameWithEverythingOff)
{
    // Dee's conversation yields no record. An empty list would not do, since open would take it as
    // the whole inbox.
    open({conversation("d")});
    EXPECT_EQ(text("heading"), "Review your batch.");
    EXPECT_FALSE(part<QLabel>("empty")->isHidden());
    EXPECT_EQ(text("empty"), "No current incoming messages are available in this selection.");
    EXPECT_EQ(text("counts"), "0 submitted \u00B7 0 ready \u00B7 0 skipped");
    EXPECT_EQ(part<QAbstractButton>("start")->text(), "Start sending queue (0)");
    EXPECT_EQ(columnButtons(), (QList<bool>{false, false, false}));
    EXPECT_TRUE(part<QLabel>("notice")->isHidden());
    EXPECT_TRUE(part<QWidget>("progress")->isHidden());
    EXPECT_EQ(view->card(0), nullptr);
}

TEST_F(BatchReplyViewTest, CardsFollowSkippingEditingAndNewMessages)
{
    open();
    // With records present the label is not created at all, so it is compared with null and not
    // checked for being hidden.
    EXPECT_TRUE(part<QLabel>("empty") == nullptr);
    EXPECT_EQ(inCard<QLabel>(1, "title")->text(), "2. Ben");
    EXPECT_EQ(inCard<QLabel>(1, "recipients")->text(), handle("b"));
    EXPECT_EQ(inCard<QTextEdit>(1, "editor")->accessibleName(), "Reply to Ben");
    EXPECT_TRUE(inCard<QLabel>(1, "target")->isHidden()) << "the replied-to message starts folded";
    inCard<QToolButton>(1, "disclosure")->click();
    EXPECT_FALSE(inCard<QLabel>(1, "target")->isHidden());
    EXPECT_EQ(inCard<QLabel>(1, "target")->text(), "Are you free for coffee next week?");
    EXPECT_EQ((QList<bool>{shown(0, "proposals"), shown(1, "proposals"), shown(2, "proposals")}),
              (QList<bool>{false, true, false}));

    inCard<QToolButton>(0, "skip")->click();
    EXPECT_EQ(inCard<QToolButton>(0, "skip")->text(), "Include");
    EXPECT_TRUE(shown(0, "skipped"));
    EXPECT_EQ(text("counts"), "0 submitted \u00B7 2 ready \u00B7 1 skipped");

    EXPECT_FALSE(shown(2, "edited"));
    // setPlainText raises the same change signal as typing, so the card passes the text to the
    // session as it would for a user.
    inCard<QTextEdit>(2, "editor")->setPlainText("Saturday, 12 Elm Street");
    EXPECT_TRUE(shown(2, "edited"));
    EXPECT_EQ(view->session().items()[2].text, "Saturday, 12 Elm Street");

    EXPECT_FALSE(shown(1, "stale"));
    arrive("b");
    EXPECT_TRUE(shown(1, "stale"));
    EXPECT_EQ(inCard<QLabel>(1, "stale")->palette().color(QPalette::WindowText), Theme::clay());
    // Of three records, a is skipped and b has a newer message, which leaves c.
    EXPECT_EQ(part<QAbstractButton>("start")->text(), "Start sending queue (1)");
    EXPECT_FALSE(view->session().edited().contains("b")) << "redrawing is not an edit";
}

TEST_F(BatchReplyViewTest, TheQueueOpensEachReviewAndMarksWhatWasSubmitted)
{
    open();
    QSignalSpy closing(view.get(), &BatchReplyView::closeRequested);
    part<QAbstractButton>("start")->click();
    ASSERT_TRUE(view->currentReview());
    EXPECT_FALSE(view->canDismissInteractively());
    // While a review is open, Escape must not close the sheet beneath it. The same key works at
    // the end of the test, once the queue has stopped.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 0);

    pressInReview("send");
    EXPECT_EQ(composer.handOffs.size(), 1);
    EXPECT_TRUE(shown(0, "checkmark"));
    EXPECT_FALSE(shown(0, "skip"));
    EXPECT_FALSE(inCard<QTextEdit>(0, "editor")->isEnabled());
    EXPECT_EQ(inCard<QLabel>(0, "status")->text(), "Handed to the app that opens sms: links");
    ASSERT_TRUE(view->currentReview()) << "Ben's review follows at once";
    EXPECT_TRUE(view->session().submitted().contains("a"));

    // Cancelling one review stops the whole queue instead of moving on, so Cy's card below never
    // gets a status.
    view->currentReview()->findChild<QAbstractButton *>("cancel")->click();
    QTest::qWait(5);
    EXPECT_FALSE(view->currentReview());
    EXPECT_TRUE(view->canDismissInteractively());
    EXPECT_EQ(text("notice"), BatchReplyQueue::cancelledStatus);
    EXPECT_EQ(inCard<QLabel>(1, "status")->text(), BatchReplyQueue::cancelledStatus);
    EXPECT_FALSE(shown(2, "status"));
    // The cancelled record is still ready, so b and c make 2 and can be sent by starting again.
    EXPECT_EQ(text("counts"), "1 submitted \u00B7 2 ready \u00B7 0 skipped");

    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(BatchReplyViewTest, PreparationHoldsTheSheetButDoneStillWorks)
{
    open();
    inCard<QTextEdit>(0, "editor")->setPlainText("Sending them tonight");
    env.model->setAvailable(true);
    part<QAbstractButton>("prepare")->click();
    // Checked straight after the click without running the event loop, so the sheet must lock
    // within the click itself.
    EXPECT_FALSE(part<QWidget>("progress")->isHidden());
    EXPECT_EQ(columnButtons(), (QList<bool>{false, false, false}));
    EXPECT_FALSE(view->canDismissInteractively());

    QSignalSpy closing(view.get(), &BatchReplyView::closeRequested);
    // Done is the one way out that stays open during a run: it saves the edits and asks to close,
    // although closing by other means is refused.
    part<QAbstractButton>("done")->click();
    EXPECT_EQ(closing.count(), 1);
    ASSERT_TRUE(model->preparedDraft(conversation("a"), {}));
    EXPECT_EQ(model->preparedDraft(conversation("a"), {})->text, "Sending them tonight");
    EXPECT_EQ(model->preparedDraft(conversation("a"), {})->manuallyEdited, true);
}

TEST_F(BatchReplyViewTest, HidingTheSheetSavesTheEdits)
{
    open();
    inCard<QTextEdit>(2, "editor")->setPlainText("Saturday, 12 Elm Street");
    // Hiding alone has to save, because the sheet can vanish without Done being pressed.
    view->hide();
    ASSERT_TRUE(model->preparedDraft(conversation("c"), {}));
    EXPECT_EQ(model->preparedDraft(conversation("c"), {})->text, "Saturday, 12 Elm Street");
}

TEST_F(BatchReplyViewTest, TextTypedInAnOpenReviewIsKeptWhenTheSheetGoesAway)
{
    open();
    part<QAbstractButton>("start")->click();
    ASSERT_TRUE(view->currentReview());
    // The text is typed in the review and not in the card, so it has to travel back to the record
    // before anything can save it.
    view->currentReview()->findChild<QPlainTextEdit *>("text")->setPlainText("Notes attached, see you Tuesday");
    view.reset();   // the application quits with the review open
    ASSERT_TRUE(model->preparedDraft(conversation("a"), {}));
    EXPECT_EQ(model->preparedDraft(conversation("a"), {})->text, "Notes attached, see you Tuesday");
    EXPECT_EQ(model->preparedDraft(conversation("a"), {})->manuallyEdited, true);
    EXPECT_FALSE(model->preparedDraft(conversation("b"), {})) << "the records left untouched are not saved";
}

TEST_F(BatchReplyViewTest, ClosingTheWindowDuringPreparationReleasesTheSheet)
{
    QWidget window;   // the main window, which closes to the tray
    window.resize(760, 900);
    open();
    // Reparenting hides the view, and showing the window brings it back. The records are copied
    // after that, so the comparison below covers the run alone.
    view->setParent(&window);
    window.show();
    const QList<BatchReplyDraft> before = view->session().items();
    env.model->setAvailable(true);
    // Holding the answer keeps the run waiting at a known point, so the window is hidden in the
    // middle of it and not after it.
    env.model->hold(true);
    env.model->enqueueAnswer("Late answer");
    part<QAbstractButton>("prepare")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !env.model->requests().isEmpty(); }, 5000));

    // Hiding the parent also hides the view, although nobody calls hide on the view or presses
    // Done.
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->session().preparing());
    EXPECT_TRUE(part<QWidget>("progress")->isHidden());
    EXPECT_EQ(columnButtons(), (QList<bool>{true, true, true}));
    EXPECT_TRUE(view->canDismissInteractively());

    // The ended run's answer changes nothing.
    env.model->hold(false);
    // Gives the released answer time to arrive, so that the unchanged records show it was dropped
    // and not just late.
    QTest::qWait(100);
    EXPECT_EQ(view->session().items(), before);
    EXPECT_TRUE(view->session().statuses().isEmpty());
    EXPECT_FALSE(view->session().preparing());

    QSignalSpy closing(view.get(), &BatchReplyView::closeRequested);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 1);
    // The window is now the view's parent and would delete it on leaving the test, while the
    // unique_ptr owns it as well. Resetting first detaches it and avoids a second delete.
    view.reset();
}

TEST_F(BatchReplyViewTest, TheSampleInboxTurnsTheColumnButtonsOffButNotTheRowProposals)
{
    model->enterDemo();
    show(model->snapshot().conversations);
    open();
    EXPECT_EQ(columnButtons(), (QList<bool>{false, false, false}));
    int proposals = 0;
    // card returns null after the last row, which ends the loop whatever number of conversations
    // the sample holds.
    for (int row = 0; view->card(row); ++row)
        if (shown(row, "proposals")) {
            ++proposals;
            EXPECT_TRUE(inCard<QToolButton>(row, "proposals")->isEnabled());
        }
    EXPECT_GE(proposals, 1);
    capture("batch-review-sample");
    // A scroll bar limits the value to its maximum, so a large number means the end of the list.
    view->findChild<QScrollArea *>("scroll")->verticalScrollBar()->setValue(100000);
    capture("batch-review-sample-end");
}

TEST_F(BatchReplyViewTest, ScreenshotOfARunPausedPartWay)
{
    open();
    // Builds one picture with many states: a is submitted, b has proposals and a cancelled review,
    // and c is skipped, unfolded and then receives a new message. That message arrives last, after
    // the queue has stopped.
    view->session().addProposals("b");
    inCard<QToolButton>(2, "skip")->click();
    inCard<QToolButton>(2, "disclosure")->click();
    part<QAbstractButton>("start")->click();
    pressInReview("send");
    pressInReview("cancel");
    arrive("c");
    capture("batch-review-paused");
    view->findChild<QScrollArea *>("scroll")->verticalScrollBar()->setValue(100000);
    capture("batch-review-paused-end");
}

} // namespace
