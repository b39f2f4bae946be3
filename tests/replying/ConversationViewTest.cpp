// The conversation screen as a widget: what its controls show and do with the doubles of
// the platform, and offscreen screenshots of the sample inbox under build/screenshots/.
#include "ConversationViewFixture.h"

#include "replying/ConversationView.h"
#include "inbox_screens/ReduceMotion.h"
#include "support/FakeMessageComposer.h"

#include <QAbstractButton>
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

QString screenshotDir()
{
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

template <typename T = QWidget>
T *child(QWidget &root, const QString &name)
{
    T *found = root.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

bool onScreen(QWidget *w)
{
    return w && w->isVisibleTo(w->window());
}

class ConversationViewTest : public ConversationFixture {
protected:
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return !v.controller().writing(); }, 5000));
    }

    void snap(ConversationView &v, const QString &name)
    {
        QTest::qWait(50);   // wrapped labels settle over a few layout passes
        v.grab().save(screenshotDir() + "/" + name + ".png");
    }

    // The whole scrolled column on white, to review what lies below the fold.
    void snapFull(ConversationView &v, const QString &name)
    {
        QTest::qWait(50);
        QWidget *content = v.scrollArea()->widget();
        QImage image(content->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(screenshotDir() + "/" + name + "-full.png");
    }

    FakeMessageComposer composer;
};

} // namespace

TEST_F(ConversationViewTest, AFollowUpScreenOffersCopyAndSendButNoWriting)
{
    start({chat({incoming("m1", "Can you call me?", base - 3600), mine("m2", "Calling at 5", base - 60)})});
    auto v = view("chat-1");
    EXPECT_TRUE(onScreen(child(*v, "followUp")));
    EXPECT_FALSE(onScreen(child(*v, "target")));
    EXPECT_FALSE(child(*v, "newDraft")->isEnabled());
    for (const QString &tone : ConversationController::tones())
        EXPECT_FALSE(child(*v, "tone:" + tone)->isEnabled()) << tone.toStdString();

    v->controller().setDraft("Following up");
    EXPECT_TRUE(child(*v, "copy")->isEnabled());
    EXPECT_TRUE(child(*v, "reviewAndSend")->isEnabled());
    EXPECT_EQ(child<QTextEdit>(*v, "editor")->toPlainText(), "Following up");
}

TEST_F(ConversationViewTest, ANewDraftFromTheModelReachesTheEditorAndTheSavedDrafts)
{
    env.model->setAvailable(true);
    start({single("Can you send me the address?")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->preparingDrafts(); }, 5000));
    auto v = view("chat-1");
    const int before = int(env.model->requests().size());
    env.model->enqueueAnswer("Of course, here it is.");
    child<QAbstractButton>(*v, "newDraft")->click();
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
    EXPECT_FALSE(saved());
    v.reset();
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->text, "12 Elm Street");
    EXPECT_EQ(saved()->manuallyEdited, true);
}

TEST_F(ConversationViewTest, ReviewAndSendHandsTheReplyToMessages)
{
    start({single("Can you send me the address?")});
    auto v = view("chat-1");
    v->controller().setDraft("12 Elm Street");
    child<QAbstractButton>(*v, "reviewAndSend")->click();
    ASSERT_NE(v->review(), nullptr);
    EXPECT_TRUE(v->review()->isVisible());
    child<QAbstractButton>(*v->review(), "send")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->review(); }, 2000));
    ASSERT_EQ(composer.handOffs.size(), 1);
    EXPECT_EQ(composer.handOffs[0].recipients, QStringList{them});
    EXPECT_EQ(composer.handOffs[0].text, "12 Elm Street");
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(), ConversationController::submitted);
    EXPECT_FALSE(v->controller().composerPayload());
}

TEST_F(ConversationViewTest, AReviewCancelledAfterEditingBringsTheTextBack)
{
    auto v = reviewWithEditedText();
    ASSERT_NE(v->review(), nullptr);
    child<QAbstractButton>(*v->review(), "cancel")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->review(); }, 2000));
    EXPECT_TRUE(composer.handOffs.isEmpty());
    EXPECT_EQ(child<QTextEdit>(*v, "editor")->toPlainText(), "12 Elm Street, flat 2");
    EXPECT_EQ(child<QLabel>(*v, "notice")->text(), ConversationController::notSent);
}

TEST_F(ConversationViewTest, TextTypedInAnOpenReviewIsKeptWhenTheScreenGoesAway)
{
    auto v = reviewWithEditedText();
    ASSERT_NE(v->review(), nullptr);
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
    grantCalendars();
    start({single("Are you free for lunch next week?")});
    auto v = view("chat-1");
    ASSERT_TRUE(onScreen(child(*v, "scheduling")));
    child<QAbstractButton>(*v, "findTimes")->click();
    const auto rows = v->findChildren<QAbstractButton *>("addSlot");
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

TEST_F(ConversationViewTest, TheSampleInboxDisablesSendingAndCalendarConnection)
{
    start({});
    model->enterDemo();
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
    const int sectionTop = v->findChild<QWidget *>("scheduling")->mapTo(v->scrollArea()->widget(), QPoint()).y();
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), sectionTop)) << "immediate, without animation";
    EXPECT_GT(bar->value(), 0);
    QSettings().remove(ReduceMotion::settingsKey);
    ReduceMotion::reload();
}

// ---------------------------------------------------------------------------------------
// Screenshots: 760 × 900, en_US, New York, the sample inbox.

TEST_F(ConversationViewTest, Screenshots)
{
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
