// The conversation screen as a widget: what its controls show and do with the doubles of
// the platform, and offscreen screenshots of the sample inbox under build/screenshots/.
#include "ConversationViewFixture.h"

#include "replying/BatchReplyQueue.h"
#include "replying/BatchReplySession.h"
#include "replying/ConversationView.h"
#include "replying/Scheduler.h"
#include "inbox_screens/ReduceMotion.h"
#include "support/FakeMessageComposer.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

using namespace ReplyFixtures;

namespace {

// QPixmap::save and QImage::save do not create missing directories, so the path is made on each
// call. mkpath creates the parents too and succeeds when the directory is already there.
QString screenshotDir()
{
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Searches the whole tree below root by object name, and T must fit the widget's type as well. A
// miss is reported with EXPECT because ASSERT needs a function that returns void; the null is then
// handed back. onScreen accepts that null, but a caller that uses the result directly relies on
// the name being present.
template <typename T = QWidget>
T *child(QWidget &root, const QString &name)
{
    T *found = root.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// isVisibleTo asks about the widget and its parents up to the window, so a hidden section hides
// what is inside it. Scrolling plays no part: a widget below the fold still counts as on screen
// here, and inView is the stricter check.
bool onScreen(QWidget *w)
{
    return w && w->isVisibleTo(w->window());
}

// Shown and wholly inside the scrolled viewport.
bool inView(ConversationView &v, QWidget *w)
{
    if (!onScreen(w))
        return false;
    QWidget *viewport = v.scrollArea()->viewport();
    // The position is taken relative to the viewport, so it changes with the scroll bar. Contains
    // means entirely inside: in a viewport 800 high, a label 30 high at y 780 would reach y 809
    // and fail.
    const QRect area(w->mapTo(viewport, QPoint()), w->size());
    return viewport->rect().contains(area);
}

// Adds the window side to ConversationFixture: a test calls start() to set up the model and then
// view() to open one conversation on it. The helpers that return void may use ASSERT, but such a
// failure leaves only the helper and the test goes on after the call.
class ConversationViewTest : public ConversationFixture {
protected:
    // Needs the model, so start() comes first. The fixed size keeps the fold and the screenshots
    // the same from run to run, and processing events after show() delivers what showing the
    // window has queued before a test looks at it.
    std::unique_ptr<ConversationView> view(const QString &id, std::optional<QString> target = std::nullopt)
    {
        auto v = std::make_unique<ConversationView>(*model, id, std::move(target), model->calendar(), composer);
        v->resize(760, 900);
        v->show();
        QCoreApplication::processEvents();
        return v;
    }

    // The address draft under review, the user's changes typed into the review sheet.
    std::unique_ptr<ConversationView> reviewWithEditedText()
    {
        // The controller gets "12 Elm" while the longer address is typed only into the sheet, so a
        // caller can tell which of the two survived. The helper returns a value and cannot ASSERT,
        // hence the plain check for an open review; callers assert on review() before they rely on
        // it.
        start({single("Can you send me the address?")});
        auto v = view("chat-1");
        v->controller().setDraft("12 Elm");
        child<QAbstractButton>(*v, "reviewAndSend")->click();
        if (v->review())
            child<QPlainTextEdit>(*v->review(), "text")->setPlainText("12 Elm Street, flat 2");
        return v;
    }

    void settleWriter(ConversationView &v)
    {
        // qWaitFor keeps the event loop running while it polls, which lets the writer deliver its
        // result. It gives up after five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !v.controller().writing(); }, 5000));
    }

    void snap(ConversationView &v, const QString &name)
    {
        // Grabs the window as it is currently scrolled, so a caller that wants another part of the
        // page moves the scroll bar first.
        QTest::qWait(50);   // wrapped labels settle over a few layout passes
        v.grab().save(screenshotDir() + "/" + name + ".png");
    }

    // The whole scrolled column on white, to review what lies below the fold.
    void snapFull(ConversationView &v, const QString &name)
    {
        QTest::qWait(50);
        QWidget *content = v.scrollArea()->widget();
        // The image takes the size of the scrolled widget and not of the viewport, so the picture
        // does not depend on the scroll position. A new QImage holds undefined pixels, and
        // DrawChildren without DrawWindowBackground leaves the widget's background unpainted, so
        // the white fill is what shows between the children.
        QImage image(content->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(screenshotDir() + "/" + name + "-full.png");
    }

    // The view works with this very object: tests switch its mode after the view is built and read
    // handOffs after a send. As a fixture member it also outlives the views, which are locals of
    // the test bodies.
    FakeMessageComposer composer;
};

} // namespace

TEST_F(ConversationViewTest, AFollowUpScreenOffersCopyAndSendButNoWriting)
{
    // The user's own message is the later one, 60 seconds before base against 3600 for the
    // incoming one, so there is no message left to answer.
    start({chat({incoming("m1", "Can you call me?", base - 3600), mine("m2", "Calling at 5", base - 60)})});
    auto v = view("chat-1");
    EXPECT_TRUE(onScreen(child(*v, "followUp")));
    EXPECT_FALSE(onScreen(child(*v, "target")));
    EXPECT_FALSE(child(*v, "newDraft")->isEnabled());
    for (const QString &tone : ConversationController::tones())
        EXPECT_FALSE(child(*v, "tone:" + tone)->isEnabled()) << tone.toStdString();

    // Writing by the model is off on this screen, yet a draft set by hand still reaches the editor
    // and enables both ways of using it.
    v->controller().setDraft("Following up");
    EXPECT_TRUE(child(*v, "copy")->isEnabled());
    EXPECT_TRUE(child(*v, "reviewAndSend")->isEnabled());
    EXPECT_EQ(child<QTextEdit>(*v, "editor")->toPlainText(), "Following up");
}

TEST_F(ConversationViewTest, ANewDraftFromTheModelReachesTheEditorAndTheSavedDrafts)
{
    env.model->setAvailable(true);
    start({single("Can you send me the address?")});
    // Drafts prepared in the background also send requests to the model. Waiting until they are
    // finished keeps them out of the count taken below, so the one extra request at the end can
    // only come from the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->preparingDrafts(); }, 5000));
    auto v = view("chat-1");
    const int before = int(env.model->requests().size());
    // The answer is queued before the click, so it is there when the request arrives.
    env.model->enqueueAnswer("Of course, here it is.");
    child<QAbstractButton>(*v, "newDraft")->click();
    // Checked before the event loop runs again: the click itself must switch the screen to its
    // writing state, with Copy disabled until the draft is there.
    EXPECT_TRUE(v->controller().writing());
    EXPECT_TRUE(onScreen(child(*v, "writing")));
    EXPECT_FALSE(child(*v, "copy")->isEnabled());
    settleWriter(*v);
    EXPECT_EQ(int(env.model->requests().size()), before + 1);
    EXPECT_EQ(child<QTextEdit>(*v, "editor")->toPlainText(), v->controller().draft());
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(), ConversationController::draftReady);
    EXPECT_EQ(saved()->text, v->controller().draft());
}

TEST_F(ConversationViewTest, TypingIsSavedWhenTheScreenGoesAway)
{
    start({single("Can you send me the address?")});
    auto v = view("chat-1");
    child<QTextEdit>(*v, "editor")->setPlainText("12 Elm Street");
    EXPECT_EQ(v->controller().draft(), "12 Elm Street");
    // Each change goes to the controller at once but not yet to the saved drafts. Destroying the
    // view is what saves it, and the reset below stands for leaving the screen.
    EXPECT_FALSE(saved());
    v.reset();
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->text, "12 Elm Street");
    EXPECT_EQ(saved()->manuallyEdited, true);
}

TEST_F(ConversationViewTest, ReviewAndSendHandsTheReplyToTheAppForSmsLinks)
{
    start({single("Can you send me the address?")});
    auto v = view("chat-1");
    v->controller().setDraft("12 Elm Street");
    child<QAbstractButton>(*v, "reviewAndSend")->click();
    ASSERT_NE(v->review(), nullptr);
    EXPECT_TRUE(v->review()->isVisible());
    EXPECT_EQ(child<QLabel>(*v->review(), "hint")->text(),
              "Send hands this reply to the app that opens sms: links on this computer; you send it from there. "
              "Tavrune never learns whether it was delivered.");
    child<QAbstractButton>(*v->review(), "send")->click();
    // The review does not close within the click, so the test waits for review() to become null
    // before it looks at the outcome.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->review(); }, 2000));
    ASSERT_EQ(composer.handOffs.size(), 1);
    EXPECT_EQ(composer.handOffs[0].recipients, QStringList{them});
    EXPECT_EQ(composer.handOffs[0].text, "12 Elm Street");
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(),
              "Handed to the app that opens sms: links. Send it from there and check delivery there.");
    // Once handed over, the payload is cleared, so the same reply is not left waiting to be sent.
    EXPECT_FALSE(v->controller().composerPayload());
}

TEST_F(ConversationViewTest, WithoutAnAppForSmsLinksTheReviewPointsToCopyWhichWorks)
{
    start({single("Can you send me the address?")});
    auto v = view("chat-1");
    v->controller().setDraft("12 Elm Street");
    // Set after the view was built and before Send, which is when the composer is asked. The
    // review still opens; the failure appears inside it and leaves it open.
    composer.mode = FakeMessageComposer::Mode::Unavailable;
    child<QAbstractButton>(*v, "reviewAndSend")->click();
    ASSERT_NE(v->review(), nullptr);
    child<QAbstractButton>(*v->review(), "send")->click();
    EXPECT_EQ(child<QLabel>(*v->review(), "error")->text(),
              "No app on this computer opens sms: links, so the reply could not be handed over. Your draft has been "
              "kept: Copy on the reply screen puts it on the clipboard.");

    // The way on it names: Copy on this screen, once the review is closed.
    child<QAbstractButton>(*v->review(), "cancel")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->review(); }, 2000));
    auto *copy = child<QAbstractButton>(*v, "copy");
    EXPECT_EQ(copy->text(), "Copy");
    // A known text goes onto the clipboard first, so a Copy that did nothing would leave "before"
    // and fail the check.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "12 Elm Street");
    EXPECT_TRUE(composer.handOffs.isEmpty());
}

TEST_F(ConversationViewTest, AReviewCancelledAfterEditingBringsTheTextBack)
{
    auto v = reviewWithEditedText();
    ASSERT_NE(v->review(), nullptr);
    child<QAbstractButton>(*v->review(), "cancel")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->review(); }, 2000));
    EXPECT_TRUE(composer.handOffs.isEmpty());
    // The text of the cancelled sheet replaces the "12 Elm" the controller held when the review
    // was opened.
    EXPECT_EQ(child<QTextEdit>(*v, "editor")->toPlainText(), "12 Elm Street, flat 2");
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(), ConversationController::notSent);
}

TEST_F(ConversationViewTest, TextTypedInAnOpenReviewIsKeptWhenTheScreenGoesAway)
{
    auto v = reviewWithEditedText();
    ASSERT_NE(v->review(), nullptr);
    // Unlike the cancelled review, no button is pressed here, so destroying the view has to fetch
    // the text from the open sheet before saving it.
    v.reset();   // the application quits with the review open
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->text, "12 Elm Street, flat 2");
    EXPECT_EQ(saved()->manuallyEdited, true);
    EXPECT_TRUE(composer.handOffs.isEmpty());
}

TEST_F(ConversationViewTest, StatusActionsAskToGoBackOnlyWhenTheConversationLeavesTheList)
{
    start({single("Can you send me the address?")});
    auto v = view("chat-1");
    QSignalSpy back(v.get(), &ConversationView::backRequested);
    // The entries are triggered directly, without opening the menu. If no entry carries the text,
    // nothing is triggered and the Scheduling check below is what notices.
    auto *menu = child<QMenu>(*v, "statusMenu");
    for (QAction *entry : menu->actions())
        if (entry->text() == "Make a plan")
            entry->trigger();
    EXPECT_EQ(back.size(), 0);
    EXPECT_EQ(model->snapshot().dispositions.last().state, AttentionState::Scheduling);
    env.clock.setNow(env.clock.now() + 1);   // a later update replaces the earlier one
    child<QAbstractButton>(*v, "markHandled")->click();
    EXPECT_EQ(back.size(), 1);
    EXPECT_EQ(model->snapshot().dispositions.last().state, AttentionState::Handled);
}

TEST_F(ConversationViewTest, AnAgreedTimeIsBookedOnlyAfterConfirmation)
{
    // Access is granted before start(), so the screen opens with the calendar already usable and
    // offers to find times.
    grantCalendars();
    start({single("Are you free for lunch next week?")});
    auto v = view("chat-1");
    ASSERT_TRUE(onScreen(child(*v, "scheduling")));
    child<QAbstractButton>(*v, "findTimes")->click();
    const auto rows = v->findChildren<QAbstractButton *>("addSlot");
    // One "addSlot" button stands for each bookable time, three here. The click on the first opens
    // the dialog only; the event reaches the calendar with confirmBooking.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(onScreen(child(*v, "addTimes")));
    rows.first()->click();
    ASSERT_NE(v->bookingDialog(), nullptr);
    EXPECT_TRUE(env.events->saved.isEmpty()) << "nothing is added before the confirmation";
    child<QPushButton>(*v->bookingDialog(), "confirmBooking")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->bookingDialog(); }, 2000));
    ASSERT_EQ(env.events->saved.size(), 1);
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(), ConversationController::booked);
}

// A booked time, then the user's own words in place of the proposal: the reply is copied
// and sent as written, on this screen, after reopening it and from the batch review. A
// text that still offers the booked time is refused, and editing the time out gets past it.
TEST_F(ConversationViewTest, AfterBookingAnOfferedTimeTheUsersOwnWordsAreAlwaysUsable)
{
    const QString words = QStringLiteral("Sounds lovely - see you Tuesday!");
    // The refusal must show the calendar's own wording for a conflict, so the expected text is
    // taken from the service and not repeated here.
    const QString changed = CalendarService::description(CalendarService::CalendarError::conflict);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Returns what the clipboard holds after pressing Copy. "before" means that the copy was
    // refused, since the button then left the clipboard alone.
    const auto copy = [&](ConversationView &v) {
        clipboard->setText(QStringLiteral("before"));
        child<QAbstractButton>(v, "copy")->click();
        return clipboard->text();
    };

    grantCalendars();
    start({single("Are you free for lunch next week?")});
    auto v = view("chat-1");
    child<QAbstractButton>(*v, "findTimes")->click();
    child<QAbstractButton>(*v, "addTimes")->click();
    auto *editor = child<QTextEdit>(*v, "editor");
    const QString proposal = editor->toPlainText();
    ASSERT_EQ(proposal, Scheduler::proposalText(v->controller().timeSlots()));
    // Kept as a copy, because the controller's list may be replaced when times are looked up again
    // further down.
    const TimeSlot booked = v->controller().timeSlots().first();
    v->findChildren<QAbstractButton *>("addSlot").first()->click();
    ASSERT_NE(v->bookingDialog(), nullptr);
    child<QPushButton>(*v->bookingDialog(), "confirmBooking")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->bookingDialog(); }, 2000));
    ASSERT_EQ(env.events->saved.size(), 1);

    // Texts that still offer the booked time are refused, through both buttons.
    const QString keptTime = "Great! " + Scheduler::proposalText({booked});
    // The second text offers only the booked time and starts with "Great! ", so it differs from
    // the proposal as a whole. Both must be refused, which shows that the check looks for the
    // offered time and not for an unchanged proposal.
    for (const QString &text : {proposal, keptTime}) {
        SCOPED_TRACE(text.toStdString());
        editor->setPlainText(text);
        EXPECT_EQ(copy(*v), "before");
        EXPECT_EQ(child<QLabel>(*v, "error")->text(), changed);
        child<QAbstractButton>(*v, "reviewAndSend")->click();
        EXPECT_EQ(v->review(), nullptr);
    }
    // Finding fresh times leaves the text as it was, still refused.
    child<QAbstractButton>(*v, "findTimes")->click();
    EXPECT_EQ(copy(*v), "before");

    // From here on the text names no offered slot. The same button that refused twice now copies,
    // and the earlier error disappears with the success.
    editor->setPlainText(words);
    EXPECT_EQ(copy(*v), words);
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(), ConversationController::copied);
    EXPECT_FALSE(onScreen(child(*v, "error")));
    child<QAbstractButton>(*v, "reviewAndSend")->click();
    ASSERT_NE(v->review(), nullptr);
    EXPECT_EQ(child<QPlainTextEdit>(*v->review(), "text")->toPlainText(), words);
    // The sheet is closed without sending, so the words remain the draft that leave() and the
    // reset then store.
    v->review()->reject();
    v->leave();
    v.reset();

    const auto stored = saved();
    // proposedSlots has to be present and empty. A list still holding the booked time would go on
    // tying the user's words to it after reopening.
    ASSERT_TRUE(stored && stored->proposedSlots);
    EXPECT_TRUE(stored->proposedSlots->isEmpty()) << "the times the reply no longer offers are forgotten";
    auto reopened = view("chat-1");
    EXPECT_EQ(child<QTextEdit>(*reopened, "editor")->toPlainText(), words);
    EXPECT_EQ(copy(*reopened), words);
    reopened->leave();
    reopened.reset();

    // The batch review reads the same stored draft through a session of its own. It has to ask for
    // a review once, with the words as typed, and without a notice.
    BatchReplySession session(*model, {shown()}, {});
    BatchReplyQueue queue(session);
    QStringList reviewed;
    QObject::connect(&queue, &BatchReplyQueue::reviewRequested,
                     [&](const BatchReplyDraft &record) { reviewed.append(record.text); });
    queue.start();
    EXPECT_EQ(reviewed, QStringList{words});
    EXPECT_FALSE(session.notice());
}

// After "Add…" is confirmed, the row itself says the time was added, and the outcome line
// is scrolled into view with it; a failed booking brings its error into view.
TEST_F(ConversationViewTest, ABookedTimeIsMarkedOnItsRowAndItsOutcomeIsInView)
{
    // reload() follows each write so that the running process takes up the setting. With motion
    // reduced the scrolling is immediate, so the positions checked after a short fixed wait are
    // not read halfway through an animation.
    QSettings().setValue(ReduceMotion::settingsKey, true);
    ReduceMotion::reload();
    grantCalendars();
    start({single("Are you free for lunch next week?")});
    auto v = view("chat-1");
    v->resize(760, 820);
    child<QAbstractButton>(*v, "findTimes")->click();
    child<QAbstractButton>(*v, "addTimes")->click();
    QScrollBar *bar = v->scrollArea()->verticalScrollBar();
    // Books one time from the bottom of the page. The wait comes first because the bar's maximum
    // is only right after layout, and the notice must be out of view beforehand, or finding it in
    // view later would prove nothing.
    const auto book = [&](QAbstractButton *add) {
        QTest::qWait(50);
        bar->setValue(bar->maximum());   // the user scrolled down to the times
        ASSERT_FALSE(inView(*v, child(*v, "notice")));
        add->click();
        ASSERT_NE(v->bookingDialog(), nullptr);
        child<QPushButton>(*v->bookingDialog(), "confirmBooking")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !v->bookingDialog(); }, 2000));
        QTest::qWait(50);
    };

    // The last row is taken so that the mark can be told from one that simply lands on the first
    // row. Its button goes away, which leaves two of the three.
    book(v->findChildren<QAbstractButton *>("addSlot").last());
    snap(*v, "conversation-booked");
    EXPECT_EQ(v->findChildren<QAbstractButton *>("addSlot").size(), 2);
    const auto marks = v->findChildren<QWidget *>("slotAdded");
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first()->parentWidget(), v->findChildren<QWidget *>("slot").last()) << "the booked row";
    EXPECT_TRUE(inView(*v, marks.first()));
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(), ConversationController::booked);
    EXPECT_TRUE(inView(*v, child(*v, "notice")));

    // A time taken meanwhile: the row stays bookable and the error is what comes into view.
    const TimeSlot first = v->controller().timeSlots().first();
    // The event is put on the calendar after the times were offered, so the row still looks free
    // and the clash comes to light only on confirmation.
    env.events->addEvent("home", first.start, first.end);
    book(v->findChildren<QAbstractButton *>("addSlot").first());
    EXPECT_EQ(child<QLabel>(*v, "error")->text(),
              CalendarService::description(CalendarService::CalendarError::conflict));
    EXPECT_TRUE(inView(*v, child(*v, "error")));
    EXPECT_EQ(v->findChildren<QWidget *>("slotAdded").size(), 1);

    // Reopened on the saved proposal, the screen finds the booking on the calendar.
    v->leave();
    v.reset();
    auto later = view("chat-1");
    EXPECT_EQ(later->findChildren<QWidget *>("slotAdded").size(), 1);
    // The row that failed kept its button and the third was never tried, so two remain beside the
    // one marked row.
    EXPECT_EQ(later->findChildren<QAbstractButton *>("addSlot").size(), 2);
    // Settings outlive the view, so the key is removed and reloaded to give later tests the
    // default motion again.
    QSettings().remove(ReduceMotion::settingsKey);
    ReduceMotion::reload();
}

TEST_F(ConversationViewTest, TheSampleInboxDisablesSendingAndCalendarConnection)
{
    start({});
    model->enterDemo();
    // Waits up to two seconds for the sample conversations to be assessed. The result of wait() is
    // not checked; without the signal the test goes on and the expectations below decide.
    QSignalSpy pass(model.get(), &AppModel::assessmentsChanged);
    pass.wait(2000);
    auto v = view("maya");
    EXPECT_FALSE(child(*v, "reviewAndSend")->isEnabled());
    EXPECT_EQ(child<QLabel>(*v, "sendingNote")->text(), "Sample draft \u00B7 sending is disabled");
    EXPECT_TRUE(onScreen(child(*v, "scheduling")));
    EXPECT_FALSE(child(*v, "connectCalendar")->isEnabled());
    EXPECT_TRUE(onScreen(child(*v, "sampleNote")));
    EXPECT_TRUE(onScreen(child(*v, "findTimesShortcut")));
}

TEST_F(ConversationViewTest, WithCalendarAccessTheSampleInboxOffersTimesButBooksNothing)
{
    grantCalendars();
    start({});
    model->enterDemo();
    QSignalSpy pass(model.get(), &AppModel::assessmentsChanged);
    pass.wait(2000);
    auto v = view("maya");
    child<QAbstractButton>(*v, "findTimes")->click();
    const auto rows = v->findChildren<QAbstractButton *>("addSlot");
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(onScreen(child(*v, "sampleNote")));
    for (QAbstractButton *add : rows)
        EXPECT_FALSE(add->isEnabled());
    // A disabled button ignores click(), so this shows only that the button is off. The next call
    // goes to the controller directly, to show that booking is refused without the button's help.
    rows.first()->click();
    v->controller().startBooking(v->controller().timeSlots().first());
    EXPECT_EQ(v->bookingDialog(), nullptr);
    EXPECT_TRUE(env.events->saved.isEmpty());
}

TEST_F(ConversationViewTest, FindTimesJumpsToTheSchedulingSectionWithReduceMotion)
{
    QSettings().setValue(ReduceMotion::settingsKey, true);
    ReduceMotion::reload();
    start({single("Are you free for lunch next week?")});
    auto v = view("chat-1");
    v->resize(760, 500);   // short enough that the section starts below the fold
    QTest::qWait(50);
    QScrollBar *bar = v->scrollArea()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    child<QAbstractButton>(*v, "findTimesShortcut")->click();
    // Measured against the scrolled content and not the viewport, so the value stays the same
    // before and after the jump.
    const int sectionTop = v->findChild<QWidget *>("scheduling")->mapTo(v->scrollArea()->widget(), QPoint()).y();
    // The bar cannot pass its maximum: with the section at 600 and a maximum of 450 it stops at
    // 450. The check for a value above 0 then rules out a page that never needed to scroll.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), sectionTop)) << "immediate, without animation";
    EXPECT_GT(bar->value(), 0);
    QSettings().remove(ReduceMotion::settingsKey);
    ReduceMotion::reload();
}

// ---------------------------------------------------------------------------------------
// Screenshots: 760 × 900, en_US, New York, the sample inbox.

TEST_F(ConversationViewTest, Screenshots)
{
    // Access to the calendars is granted so that the scheduling pictures can show times. Each
    // block opens its own view and destroys it at its end, so no two screens are open together.
    grantCalendars();
    start({});
    model->enterDemo();
    QSignalSpy pass(model.get(), &AppModel::assessmentsChanged);
    pass.wait(2000);

    {
        auto v = view("prayer-demo", QStringLiteral("prayer-reply"));
        snap(*v, "conversation-prayer-request");
        v->controller().setShowHistory(true);
        QTest::qWait(50);
        // The history has to be laid out before the maximum is read, otherwise the bar would stop
        // at the end of the shorter page.
        v->scrollArea()->verticalScrollBar()->setValue(v->scrollArea()->verticalScrollBar()->maximum());
        snap(*v, "conversation-history");
        snapFull(*v, "conversation-history");
        v->leave();
    }
    {
        auto v = view("maya");
        v->controller().findFreeTimes();
        v->controller().addTimesToReply();
        QTest::qWait(50);   // laid out first
        snap(*v, "conversation-scheduling");
        v->controller().applyTone("Warm");   // the template tone, the model being unavailable
        EXPECT_TRUE(QTest::qWaitFor([&] { return !v->controller().writing(); }, 2000));
        QTest::qWait(50);   // laid out, as it is by the time anyone clicks
        v->scrollToScheduling();
        // Motion is not reduced in this test, so the scroll gets half a second to finish before
        // the picture is taken.
        QTest::qWait(500);
        snap(*v, "conversation-scheduling-scrolled");
        snapFull(*v, "conversation-scheduling");
    }
    {
        auto v = view("sam");
        snap(*v, "conversation-follow-up");
    }
    {
        auto v = view("gone");
        EXPECT_TRUE(onScreen(child(*v, "unavailable")));
        snap(*v, "conversation-unavailable");
    }
}
