/*
 * Drives the reply review sheet through its real widgets, found by object name, with a fake
 * composer in place of the system hand-off. Pressing Send checks the recipients, the conversation
 * and the composer first, and only then hands the text over. The outcome comes back through the
 * composer and is passed on, together with the current text, to the callback that fills the
 * reported list. A submitted or cancelled reply closes the sheet, while a failed one leaves it
 * open for another go. The remaining tests cover fonts, colours and a screenshot of each state.
 */
#include "replying/MacMessageReview.h"

#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"
#include "support/FakeMessageComposer.h"
#include "support/TextPixels.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Mode = FakeMessageComposer::Mode;
using Kind = MessageReviewResult::Kind;

// Handles the events waiting at this moment, so that queued results and repaints have taken effect
// before a check. It does not wait for later ones.
void settle() { QCoreApplication::processEvents(); }

// The sheet calls back into this fixture and uses the composer, so review is declared last and
// therefore destroyed first, while everything it refers to still exists.
class MacMessageReviewTest : public ::testing::Test {
protected:
    // Builds a new sheet each time, and the assignment destroys the one before it. The composer,
    // the current flag and the reported list carry over, so a test that calls this in a loop has
    // to reset them itself.
    void open(const QString &text, QStringList recipients = {"+15551234567"})
    {
        review = std::make_unique<MacMessageReview>(
            "Ana", recipients, text, [this] { return current; },
            [this](const MessageReviewResult &r, const QString &t) { reported.append({r, t}); }, composer);
        review->open();
        settle();
    }
    // Gives null when no child has both this name and this type, so a renamed widget breaks the
    // helpers below.
    template <typename T> T *part(const char *name) { return review->findChild<T *>(name); }
    void typeText(const QString &t) { part<QPlainTextEdit>("text")->setPlainText(t); }
    void press(const char *button) { QTest::mouseClick(part<QAbstractButton>(button), Qt::LeftButton); }
    // The key goes to the sheet itself and not to the text box, whichever of them has the focus.
    void escape() { QTest::keyClick(review.get(), Qt::Key_Escape); }

    FakeMessageComposer composer;
    // The sheet reads this through a function, so changing it affects a sheet that is already
    // open.
    bool current = true;
    QList<std::pair<MessageReviewResult, QString>> reported;
    std::unique_ptr<MacMessageReview> review;
};

// Text made only of spaces and line breaks counts as blank, and the button follows each edit in
// both directions.
TEST_F(MacMessageReviewTest, SendIsOffForABlankReply)
{
    open("Hi Ana");
    EXPECT_TRUE(part<QAbstractButton>("send")->isEnabled());
    typeText("  \n \n");
    EXPECT_FALSE(part<QAbstractButton>("send")->isEnabled());
    typeText("Back again");
    EXPECT_TRUE(part<QAbstractButton>("send")->isEnabled());
}

// The trailing space is deliberate: trimming decides only whether Send is enabled, while the text
// handed over and reported stays exactly as typed.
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

// One sheet can report more than once: first the failure, then the cancel. The second report
// carries the text as edited since, so the opener does not lose those changes.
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
    EXPECT_EQ(part<QLabel>("error")->text(), "The reply was not handed over: The phone is not connected.");

    typeText("Edited");
    press("cancel");
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1].first, MessageReviewResult::cancelled());
    EXPECT_EQ(reported[1].second, "Edited");
    EXPECT_FALSE(review->isVisible());
}

// These cases stop before the hand-off, so nothing reaches the composer or the callback, and Send
// stays enabled for another try. Without recipients the press does nothing visible: the error
// label stays hidden and empty.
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
        {"no app for sms: links", Mode::Unavailable, true, {"+15551234567"}, MacMessageSender::unavailableSentence},
        {"conversation changed", Mode::Succeeds, false, {"+15551234567"}, MacMessageReview::changedSentence},
        {"no participants", Mode::Succeeds, true, {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The list outlives each sheet, so it is emptied to keep one case from failing the next.
        reported.clear();
        composer.mode = c.mode;
        current = c.current;
        open("Hi Ana", c.recipients);
        press("send");
        settle();
        EXPECT_TRUE(reported.isEmpty());
        EXPECT_TRUE(composer.handOffs.isEmpty());
        EXPECT_TRUE(review->isVisible());
        EXPECT_TRUE(part<QAbstractButton>("send")->isEnabled());
        EXPECT_EQ(part<QLabel>("error")->isVisibleTo(review.get()), !c.notice.isEmpty());
        EXPECT_EQ(part<QLabel>("error")->text(), c.notice);
    }
}

// Once the text is handed over, the outcome is unknown until the composer reports. The sheet must
// therefore refuse edits, Escape and even close(), or the result would arrive with nobody there to
// receive it.
TEST_F(MacMessageReviewTest, WhileSendingNothingCanBeEditedOrDismissed)
{
    composer.mode = Mode::NeverReports;
    open("Hi Ana");
    press("send");
    // Checked without settle(), so the controls must be locked within the click itself, before a
    // second press could get through.
    EXPECT_FALSE(part<QPlainTextEdit>("text")->isEnabled());
    EXPECT_FALSE(part<QAbstractButton>("cancel")->isEnabled());
    EXPECT_FALSE(part<QAbstractButton>("send")->isEnabled());
    EXPECT_TRUE(part<QProgressBar>("progress")->isVisibleTo(review.get()));
    escape();
    review->close();
    EXPECT_TRUE(review->isVisible());
    EXPECT_TRUE(reported.isEmpty());

    // Completing the held hand-off yields exactly one report and closes the sheet, which shows
    // that the earlier Escape and close() left nothing behind.
    composer.reportPending({true, {}});
    ASSERT_EQ(reported.size(), 1);
    EXPECT_FALSE(review->isVisible());
}

// The sheet's look: the display face for its title, the body face at the stated sizes for
// the rest, paper behind it and the dark primary style for Send reply; a shot of each state
// goes to <build>/screenshots.
TEST_F(MacMessageReviewTest, DrawnInTheSheetFacesOnPaper)
{
    open("Hi Ana, Tuesday at 10 works for me. See you at the usual place?", {"+15551234567", "ana@example.com"});
    EXPECT_EQ(review->width(), 500);

    struct Face {
        const char *part;
        QString family;
        int pixels;
        bool semibold;
    };
    const Face faces[] = {
        {"title", Typography::displayFamily(), 26, true},    {"to", Typography::bodyFamily(), 17, true},
        {"recipients", Typography::bodyFamily(), 12, false}, {"text", Typography::bodyFamily(), 17, false},
        {"hint", Typography::bodyFamily(), 12, false},       {"error", Typography::bodyFamily(), 12, false},
    };
    for (const Face &f : faces) {
        SCOPED_TRACE(f.part);
        QWidget *w = part<QWidget>(f.part);
        ASSERT_NE(w, nullptr);
        // QFontInfo describes the font really in use, not the one asked for, so a bundled face
        // that failed to load is noticed here.
        const QFontInfo shown(w->font());
        EXPECT_EQ(shown.family(), f.family);
        // One pixel of leeway allows for rounding when a font size is turned into pixels.
        EXPECT_NEAR(shown.pixelSize(), f.pixels, 1);
        EXPECT_EQ(shown.weight() >= QFont::DemiBold, f.semibold);
    }

    const QImage sheet = review->grab().toImage();
    // A point near the corner lies clear of the widgets, so it shows the bare background. A flat
    // fill needs only a small tolerance.
    EXPECT_LE(TextPixels::distance(sheet.pixelColor(4, 4), Theme::paper()), 2);

    auto *send = qobject_cast<PrimaryButton *>(part<QAbstractButton>("send"));
    ASSERT_NE(send, nullptr);
    const QRect sendArea = TextPixels::areaOf(review.get(), send);
    // Twelve pixels in from the left edge is inside the button but before its label, so this reads
    // the fill colour.
    EXPECT_LE(TextPixels::distance(sheet.pixelColor(sendArea.left() + 12, sendArea.center().y()), Theme::ink()), 2);
    // The area is cut by 20 and 12 pixels on each side to leave out the button's rim and corners,
    // which could be taken for the label's colour.
    const auto label = TextPixels::sample(review.get(), sendArea.adjusted(20, 12, -20, -12));
    // Text gets the wider tolerance of 24, because smoothed edges blend thin strokes with the
    // colour behind them.
    EXPECT_LE(TextPixels::distance(label.ink, Qt::white), 24);

    const auto handles =
        TextPixels::sample(review.get(), TextPixels::areaOf(review.get(), part<QWidget>("recipients")));
    EXPECT_LE(TextPixels::distance(handles.ink, Theme::muted()), 24);

    // The mode is changed after the sheet has opened, which works because the composer is asked
    // when Send is pressed. The refusal brings up the error text whose colour is read next.
    composer.mode = Mode::Unavailable;
    press("send");
    settle();
    const auto notice = TextPixels::sample(review.get(), TextPixels::areaOf(review.get(), part<QWidget>("error")));
    EXPECT_LE(TextPixels::distance(notice.ink, Theme::clay()), 24);
}

TEST_F(MacMessageReviewTest, ScreenshotsOfEachState)
{
    const QString dir = QStringLiteral(TAVRUNE_BUILD_DIR) + QStringLiteral("/screenshots");
    // Saving an image does not create missing folders, so the folder has to exist first.
    QDir().mkpath(dir);
    const QString draft = QStringLiteral("Hi Ana, Tuesday at 10 works for me. See you at the usual place?");
    struct Case {
        const char *name;
        Mode mode;
        bool current;
        bool press;
    };
    const Case cases[] = {
        {"review-idle", Mode::Succeeds, true, false},       {"review-unavailable", Mode::Unavailable, true, true},
        {"review-failed", Mode::Fails, true, true},         {"review-changed", Mode::Succeeds, false, true},
        {"review-sending", Mode::NeverReports, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        composer.mode = c.mode;
        current = c.current;
        open(draft, {"+15551234567", "ana@example.com"});
        if (c.press)
            press("send");
        // Lets the event loop run for a moment, so the result has arrived and the sheet is drawn
        // before it is captured.
        QTest::qWait(30);
        EXPECT_TRUE(review->grab().save(dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".png")));
        // Ends the hand-off that "review-sending" leaves open, so the sheet is not destroyed while
        // still waiting for a result.
        composer.reportPending({true, {}});
        settle();
    }
}

// The counterpart to the sending test: with nothing under way, Escape reports a cancel and closes,
// just as the Cancel button does.
TEST_F(MacMessageReviewTest, EscapeActsAsCancelWhenIdle)
{
    open("Hi Ana");
    escape();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].first, MessageReviewResult::cancelled());
    EXPECT_FALSE(review->isVisible());
}

} // namespace
