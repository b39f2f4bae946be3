/*
 * Compares Theme's lookups with literal tables: tone and symbol for each attention state, the
 * palette's components, the topic symbols and the opacity helper. The state table has to follow
 * the order of AttentionStates::allCases, since the two are walked by the same index. The palette
 * table refers to Theme's own colour objects instead of copying them.
 */
#include "inbox_screens/Theme.h"

#include <gtest/gtest.h>

namespace {
struct StateCase {
    AttentionState state;
    QColor tone;
    const char *symbol;
};

TEST(ThemeTest, ToneAndSymbolOfEveryState)
{
    const std::vector<StateCase> cases = {
        {AttentionState::Reply, Theme::blue(), "bubble.left"},
        {AttentionState::Scheduling, Theme::plum(), "calendar"},
        {AttentionState::Promised, Theme::clay(), "bookmark"},
        {AttentionState::Waiting, Theme::muted(), "hourglass"},
        {AttentionState::Informational, Theme::muted(), "bubble.left"},
        {AttentionState::Handled, Theme::accent(), "checkmark.circle"},
        {AttentionState::Snoozed, Theme::muted(), "moon"},
    };
    // A state added without a row stops the test here; equal sizes also keep the shared index in
    // range.
    ASSERT_EQ(cases.size(), AttentionStates::allCases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(AttentionStates::title(c.state).toStdString());
        EXPECT_EQ(c.state, AttentionStates::allCases[i]);
        EXPECT_EQ(Theme::tone(c.state), c.tone);
        EXPECT_EQ(Theme::symbol(c.state), QString::fromLatin1(c.symbol));
    }
}

TEST(ThemeTest, PaletteComponentsAreExactAndOpaque)
{
    struct Colour {
        const char *name;
        // A reference, so the palette functions must return objects that outlive the table; a
        // colour returned by value would leave it dangling.
        const QColor &colour;
        float r, g, b;
    };
    const std::vector<Colour> palette = {
        {"ink", Theme::ink(), 0.16f, 0.19f, 0.24f},     {"muted", Theme::muted(), 0.39f, 0.43f, 0.49f},
        {"paper", Theme::paper(), 0.97f, 0.97f, 0.96f}, {"accent", Theme::accent(), 0.29f, 0.39f, 0.49f},
        {"mist", Theme::mist(), 0.89f, 0.93f, 0.94f},   {"clay", Theme::clay(), 0.57f, 0.35f, 0.22f},
        {"plum", Theme::plum(), 0.45f, 0.39f, 0.61f},   {"blue", Theme::blue(), 0.28f, 0.43f, 0.61f},
        {"peach", Theme::peach(), 0.97f, 0.89f, 0.83f}, {"lilac", Theme::lilac(), 0.91f, 0.89f, 0.96f},
        {"line", Theme::line(), 0.86f, 0.88f, 0.90f},
    };
    for (const auto &c : palette) {
        SCOPED_TRACE(c.name);
        // The tolerance is tighter than 8-bit colour allows: 0.16 stored as 41/255 would be
        // 0.1608, off by 0.0008. QColor's 16-bit channels stay well within it.
        EXPECT_NEAR(c.colour.redF(), c.r, 1e-4);
        EXPECT_NEAR(c.colour.greenF(), c.g, 1e-4);
        EXPECT_NEAR(c.colour.blueF(), c.b, 1e-4);
        EXPECT_EQ(c.colour.alphaF(), 1.0f);
    }
    // Made once: the same object on every read.
    EXPECT_EQ(&Theme::ink(), &Theme::ink());
}

TEST(ThemeTest, TopicSymbolsMatchExactLabelsOnly)
{
    // Labels are compared as they stand: a different case or a trailing space already falls back
    // to the general symbol, as do empty and unknown topics.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Prayer requests", "bird"},
        {"Getting together", "cup.and.saucer"},
        {"Work", "briefcase"},
        {"Family", "heart"},
        {"Travel", "airplane"},
        {"Plans", "calendar"},
        {"prayer requests", "bubble.left.and.bubble.right"},
        {"Work ", "bubble.left.and.bubble.right"},
        {"Getting Together", "bubble.left.and.bubble.right"},
        {"", "bubble.left.and.bubble.right"},
        {"Birthday", "bubble.left.and.bubble.right"},
    };
    for (const auto &[topic, symbol] : cases)
        EXPECT_EQ(Theme::topicSymbol(topic), symbol) << "topic \"" << topic.toStdString() << '"';
}

TEST(ThemeTest, WithOpacityScalesAlphaOnly)
{
    const QColor half = Theme::withOpacity(Theme::peach(), 0.5);
    // rgb() reports full opacity whatever the alpha, so this compares the colour channels alone.
    EXPECT_EQ(half.rgb(), Theme::peach().rgb());
    EXPECT_NEAR(half.alphaF(), 0.5, 1e-3);
    // The factor multiplies the alpha already there: 0.5 * 0.5 = 0.25, where setting it would give
    // 0.5.
    EXPECT_NEAR(Theme::withOpacity(half, 0.5).alphaF(), 0.25, 1e-3);
}
}
