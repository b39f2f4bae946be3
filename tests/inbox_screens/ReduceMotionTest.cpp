#include "inbox_screens/ReduceMotion.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {
TEST(ReduceMotionTest, UserOverrideWinsOverTheDesktop)
{
    struct Case {
        std::optional<bool> userOverride, desktopAnimations;
        bool reduce;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false}, {std::nullopt, true, false}, {std::nullopt, false, true},
        {true, true, true},                  {false, false, false},       {true, std::nullopt, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReduceMotion::decide(c.userOverride, c.desktopAnimations), c.reduce);
}

TEST(ReduceMotionTest, ParsesDesktopAndDefaultValues)
{
    EXPECT_EQ(ReduceMotion::parseGsettings("true\n"), true);
    EXPECT_EQ(ReduceMotion::parseGsettings("false\n"), false);
    EXPECT_EQ(ReduceMotion::parseGsettings("No such schema “org.gnome.desktop.interface”\n"), std::nullopt);
    EXPECT_EQ(ReduceMotion::parseGsettings(""), std::nullopt);

    EXPECT_EQ(ReduceMotion::parseOverride(QVariant(true)), true);
    EXPECT_EQ(ReduceMotion::parseOverride(QVariant("false")), false); // as an ini file reads back
    EXPECT_EQ(ReduceMotion::parseOverride(QVariant()), std::nullopt);
    EXPECT_EQ(ReduceMotion::parseOverride(QVariant("sometimes")), std::nullopt);
}

TEST(ReduceMotionTest, StoredOverrideIsRead)
{
    for (bool stored : {true, false}) {
        QSettings().setValue(ReduceMotion::settingsKey, stored);
        ReduceMotion::reload();
        EXPECT_EQ(ReduceMotion::enabled(), stored);
    }
    QSettings().remove(ReduceMotion::settingsKey);
    ReduceMotion::reload();
}
}
