#include "inbox_screens/Typography.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {
bool fontsBundled()
{
    return QFile::exists(":/fonts/BodoniModa.ttf") && QFile::exists(":/fonts/HankenGrotesk.ttf");
}

TEST(TypographyTest, BundledFacesAreRegisteredAndUsed)
{
    if (!fontsBundled())
        GTEST_SKIP() << "font files not fetched";
    // A display font first: registration covers both files, not just the display face.
    const QFont title = Typography::display(24, Typography::TextStyle::Title2);
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("Bodoni Moda"));
    EXPECT_TRUE(families.contains("Hanken Grotesk"));
    EXPECT_EQ(QFontInfo(title).family(), "Bodoni Moda");
    EXPECT_EQ(QFontInfo(Typography::body(13)).family(), "Hanken Grotesk");
}

TEST(TypographyTest, FacesCarrySizeAndWeight)
{
    const QFont caption = Typography::body(11, Typography::TextStyle::Caption2);
    EXPECT_EQ(caption.weight(), QFont::Normal);
    EXPECT_EQ(caption.families().value(0), Typography::bodyFamily());
    // One layout point is one device-independent pixel.
    EXPECT_NEAR(QFontInfo(caption).pixelSize(), 11, 1);

    const QFont title = Typography::display(29);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    EXPECT_EQ(title.families().value(0), Typography::displayFamily());
    EXPECT_NEAR(QFontInfo(title).pixelSize(), 29, 1);
}

TEST(TypographyTest, MissingFontFilesAreSkippedAndTextStillLaysOut)
{
    EXPECT_TRUE(Typography::registerFontFiles({"/nonexistent/BodoniModa.ttf", ":/fonts/Absent.ttf"}).isEmpty());
    // A file that is not a font is ignored too.
    EXPECT_TRUE(Typography::registerFontFiles({QString::fromUtf8(TAVRUNE_TEST_DATA_DIR "/TypographyTest.cpp")}).isEmpty());
    QFont fallback = Typography::body(15);
    fallback.setFamilies({"No Such Family Tavrune"});
    EXPECT_FALSE(QFontInfo(fallback).family().isEmpty());
    EXPECT_GT(QFontMetricsF(fallback).horizontalAdvance("Some breathing room."), 0);
}
}
