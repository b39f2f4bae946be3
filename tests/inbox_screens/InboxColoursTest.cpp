/*
 * Renders the inbox from sample data and compares the colour of painted text with the theme. A
 * test prepares the model, calls show to build and arrange a view, then gives expectColours the
 * object name of a row or tile and the texts to find in it. Most expected texts come from the
 * model or the formatting helpers the test calls, so the cases follow the sample data. The model
 * must have finished its assessment pass before show, because states and topics are read from it.
 */
#include "inbox_screens/InboxView.h"

#include "InboxViewFixture.h"
#include "support/TextPixels.h"
#include "core/InboxEngine.h"
#include "inbox_screens/ClampedText.h"
#include "inbox_screens/DisplayDates.h"
#include "inbox_screens/Theme.h"

#include <QLabel>
#include <QTest>

// Text inside tappable rows and tiles (buttons) is painted in the colours the screens
// give it, not in the platform's button-text black. Each case renders the real row or
// tile of the inbox and reads the colour of the text's solid pixels.
class InboxColoursTest : public InboxViewFixture {
protected:
    // useSample waits for the assessments of the demo data, so tests can read them straight away.
    void SetUp() override
    {
        InboxFixture::SetUp();
        useSample();
    }
    // The order matters: `arrange` changes tab or mode, rebuildNow applies it at once, and the
    // short wait lets pending layout events run before anything is looked up. A second call
    // replaces the view, so widgets found earlier must not be used after it.
    void show(const std::function<void(InboxView &)> &arrange)
    {
        view = std::make_unique<InboxView>(*model);
        view->resize(760, 900);
        view->show();
        arrange(*view);
        view->rebuildNow();
        QTest::qWait(10);
    }
    QWidget *part(const QString &name) const { return view->findChild<QWidget *>(name); }

    // The text widget under `host` that shows `text` (a label or clamped text).
    static QWidget *textWidget(QWidget *host, const QString &text)
    {
        // The match is exact and the first hit wins, with labels tried before clamped text.
        // isVisibleTo skips copies that are hidden inside the host.
        for (QLabel *l : host->findChildren<QLabel *>())
            if (l->text() == text && l->isVisibleTo(host))
                return l;
        for (ClampedText *t : host->findChildren<ClampedText *>())
            if (t->text() == text && t->isVisibleTo(host))
                return t;
        return nullptr;
    }

    static std::string name(const QColor &c) { return c.name().toStdString(); }

    struct Case {
        QString text;
        QColor colour;   // may be translucent: then it is expected over the text's background
    };
    // A failed ASSERT leaves only this helper: the remaining cases are skipped, but the calling
    // test carries on.
    void expectColours(const QString &hostName, const std::vector<Case> &cases)
    {
        QWidget *host = part(hostName);
        ASSERT_TRUE(host) << hostName.toStdString();
        for (const Case &c : cases) {
            SCOPED_TRACE((hostName + QStringLiteral(": ") + c.text).toStdString());
            QWidget *text = textWidget(host, c.text);
            ASSERT_TRUE(text);
            const TextPixels::Sample s = TextPixels::sample(host, TextPixels::areaOf(host, text));
            // The background is sampled around the text itself, so tinted rows work too. An opaque
            // colour is unchanged by the blend, while ink at 0.86 takes 14 percent of the
            // background.
            const QColor want = TextPixels::over(c.colour, s.background);
            // A small distance is allowed because smoothing and rounding can shift a glyph's
            // pixels slightly.
            EXPECT_LE(TextPixels::distance(s.ink, want), 6) << "text " << name(s.ink) << ", want " << name(want);
        }
    }
};

TEST_F(InboxColoursTest, ConversationRowMatchesTheCardColours)
{
    show([](InboxView &v) { v.logic().selectTab("Replies"); });
    const Conversation &jordan = conversation("jordan");
    const Assessment assessment = model->assessment(jordan);
    // first() needs a non-empty list, so this guards the topic case below.
    ASSERT_FALSE(assessment.topics.isEmpty());
    const Message latest = *jordan.latestMessage();
    expectColours("row-jordan",
                  {
                      {jordan.name, Theme::ink()},
                      {AttentionStates::title(assessment.state), Theme::tone(assessment.state)},
                      {DisplayDates::monthDay(latest.date), Theme::muted()},
                      {latest.text, Theme::withOpacity(Theme::ink(), 0.86)},
                      {QStringLiteral("Reply starter"), Theme::accent()},
                      {model->draftText(jordan, std::nullopt), Theme::ink()},
                      {assessment.topics.first(), Theme::muted()},
                      {DisplayDates::relative(latest.date, fixedNow()), Theme::muted()},
                  });
    // A state with a tone of its own other than the reply blue.
    const Conversation &dad = conversation("dad");
    const Assessment dadAssessment = model->assessment(dad);
    // If the tone were the muted colour, a title painted in plain muted text would pass unnoticed.
    ASSERT_NE(Theme::tone(dadAssessment.state), Theme::muted());
    expectColours("row-dad", {{AttentionStates::title(dadAssessment.state), Theme::tone(dadAssessment.state)}});
}

TEST_F(InboxColoursTest, TodayTilesShowTheCountInInkAndTheTitleMuted)
{
    show([](InboxView &) {});
    expectColours("tile-Replies", {{QStringLiteral("Replies"), Theme::muted()}});
    expectColours("tile-Waiting", {{QStringLiteral("Waiting"), Theme::muted()}});
    QWidget *tile = part("tile-Replies");
    ASSERT_TRUE(tile);
    // The count is the one other label of the tile.
    QString count;
    // The number depends on the sample, so the count is found by exclusion: the label that does
    // not carry the title.
    for (QLabel *l : tile->findChildren<QLabel *>())
        if (l->text() != QLatin1String("Replies"))
            count = l->text();
    ASSERT_FALSE(count.isEmpty());
    expectColours("tile-Replies", {{count, Theme::ink()}});
}

TEST_F(InboxColoursTest, TopicTilesShowTheTopicInInkAndTheCountMuted)
{
    show([](InboxView &v) { v.logic().selectTab("Topics"); });
    const QStringList topics = model->topics();
    ASSERT_FALSE(topics.isEmpty());
    QWidget *tile = part(QStringLiteral("topic-") + topics.first());
    ASSERT_TRUE(tile);
    QString countLine;
    // Both endings are needed because a topic with one conversation uses the singular.
    for (QLabel *l : tile->findChildren<QLabel *>())
        if (l->text().endsWith(QLatin1String("conversation")) || l->text().endsWith(QLatin1String("conversations")))
            countLine = l->text();
    expectColours(tile->objectName(), {{topics.first(), Theme::ink()}, {countLine, Theme::muted()}});
}

TEST_F(InboxColoursTest, AutomatedSelectionRowShowsTheReasonInClay)
{
    InboxSnapshot sample = DemoData::snapshot(fixedNow());
    // Dated 1800 seconds before the fixed clock, so 14:30 local time. It joins the demo
    // conversations rather than replacing them.
    sample.conversations.append(
        chat("bank", "+1 555 0100", "Your verification code is 482913. Do not share it.", 1800));
    model->setSnapshot(sample);
    // Must directly follow setSnapshot: the spy inside settle only sees signals emitted after it
    // is created.
    settle();
    show([](InboxView &v) { v.logic().chooseLikelyAutomated(); });
    const std::optional<QString> reason = InboxEngine::automatedReason(conversation("bank"));
    // The reason is dereferenced below, so the test stops here if the engine does not classify the
    // message as automated.
    ASSERT_TRUE(reason);
    const Assessment assessment = model->assessment(conversation("bank"));
    expectColours("row-bank",
                  {
                      {*reason, Theme::clay()},
                      {AttentionStates::title(assessment.state), Theme::tone(assessment.state)},
                  });
}
