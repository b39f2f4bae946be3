#include "replying/MacMessageReview.h"

#include "support/FakeMessageComposer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Mode = FakeMessageComposer::Mode;
using Kind = MessageReviewResult::Kind;

void settle() { QCoreApplication::processEvents(); }

class MacMessageReviewTest : public ::testing::Test {
protected:
    void open(const QString &text, QStringList recipients = {"+15551234567"})
    {
        review = std::make_unique<MacMessageReview>(
            "Ana", recipients, text, [this] { return current; },
            [this](const MessageReviewResult &r, const QString &t) { reported.append({r, t}); }, composer);
        review->open();
        settle();
    }
    template <typename T> T *part(const char *name) { return review->findChild<T *>(name); }
    void typeText(const QString &t) { part<QPlainTextEdit>("text")->setPlainText(t); }
    void press(const char *button) { QTest::mouseClick(part<QPushButton>(button), Qt::LeftButton); }
    void escape() { QTest::keyClick(review.get(), Qt::Key_Escape); }

    FakeMessageComposer composer;
    bool current = true;
    QList<std::pair<MessageReviewResult, QString>> reported;
    std::unique_ptr<MacMessageReview> review;
};

TEST_F(MacMessageReviewTest, SendIsOffForABlankReply)
{
    open("Hi Ana");
    EXPECT_TRUE(part<QPushButton>("send")->isEnabled());
    typeText("  \n \n");
    EXPECT_FALSE(part<QPushButton>("send")->isEnabled());
    typeText("Back again");
    EXPECT_TRUE(part<QPushButton>("send")->isEnabled());
}

TEST_F(MacMessageReviewTest, ASubmittedHandOffReportsTheEditedTextAndCloses)
{
    open("Hi Ana");
    typeText("Hi Ana, Tuesday works ");
    press("send");
    settle();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].first, MessageReviewResult::submitted());
    EXPECT_EQ(reported[0].second, "Hi Ana, Tuesday works ");
    EXPECT_EQ(composer.handOffs[0].text, "Hi Ana, Tuesday works ");
    EXPECT_FALSE(review->isVisible());
}

TEST_F(MacMessageReviewTest, AFailedHandOffStaysOpenWithItsSentenceThenCancelReports)
{
    composer.mode = Mode::Fails;
    open("Hi Ana");
    press("send");
    settle();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].first.kind, Kind::failed);
    EXPECT_TRUE(review->isVisible());
    EXPECT_TRUE(part<QLabel>("error")->isVisibleTo(review.get()));
    EXPECT_EQ(part<QLabel>("error")->text(), "Messages did not confirm sending: The phone is not connected.");

    typeText("Edited");
    press("cancel");
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1].first, MessageReviewResult::cancelled());
    EXPECT_EQ(reported[1].second, "Edited");
    EXPECT_FALSE(review->isVisible());
}

TEST_F(MacMessageReviewTest, NoticesThatTheOpenerDoesNotHear)
{
    struct Case {
        const char *name;
        Mode mode;
        bool current;
        QStringList recipients;
        QString notice;
    };
    const Case cases[] = {
        {"messages unavailable", Mode::Unavailable, true, {"+15551234567"}, "Messages is unavailable. Your draft has been kept."},
        {"conversation changed", Mode::Succeeds, false, {"+15551234567"}, MacMessageReview::changedSentence},
        {"no participants", Mode::Succeeds, true, {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        composer.mode = c.mode;
        current = c.current;
        open("Hi Ana", c.recipients);
        press("send");
        settle();
        EXPECT_TRUE(reported.isEmpty());
        EXPECT_TRUE(composer.handOffs.isEmpty());
        EXPECT_TRUE(review->isVisible());
        EXPECT_TRUE(part<QPushButton>("send")->isEnabled());
        EXPECT_EQ(part<QLabel>("error")->isVisibleTo(review.get()), !c.notice.isEmpty());
        EXPECT_EQ(part<QLabel>("error")->text(), c.notice);
    }
}

TEST_F(MacMessageReviewTest, WhileSendingNothingCanBeEditedOrDismissed)
{
    composer.mode = Mode::NeverReports;
    open("Hi Ana");
    press("send");
    EXPECT_FALSE(part<QPlainTextEdit>("text")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("cancel")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("send")->isEnabled());
    EXPECT_TRUE(part<QProgressBar>("progress")->isVisibleTo(review.get()));
    escape();
    review->close();
    EXPECT_TRUE(review->isVisible());
    EXPECT_TRUE(reported.isEmpty());

    composer.reportPending({true, {}});
    ASSERT_EQ(reported.size(), 1);
    EXPECT_FALSE(review->isVisible());
}

TEST_F(MacMessageReviewTest, EscapeActsAsCancelWhenIdle)
{
    open("Hi Ana");
    escape();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].first, MessageReviewResult::cancelled());
    EXPECT_FALSE(review->isVisible());
}

} // namespace
