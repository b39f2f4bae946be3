/*
 * Compares the fonts the app asks for with the fonts Qt really loads. Typography hands out QFont
 * requests, and the tests resolve these through QFontInfo, QRawFont and QFontMetricsF, because a
 * QFont by itself just repeats what was asked. The first two tests depend on files in the Qt
 * resources and skip when those are absent. The last two run without that check, covering
 * requested size and weight and the fallback for unusable files.
 */
#include "inbox_screens/Typography.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {
// Looks for the two regular files alone; the other weights are checked one by one in the loop of
// the weight test.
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
    // Read after the display() call, since the list has to be taken once the files are registered.
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("Bodoni Moda"));
    EXPECT_TRUE(families.contains("Hanken Grotesk"));
    // QFontInfo gives the family that was matched; title.family() would return the requested name
    // even with no such font installed.
    EXPECT_EQ(QFontInfo(title).family(), "Bodoni Moda");
    EXPECT_EQ(QFontInfo(Typography::body(13)).family(), "Hanken Grotesk");
}

// Every weight the screens ask for resolves to a file of that weight, not to the regular
// file drawn thicker or thinner by the rasteriser.
TEST(TypographyTest, EachWeightResolvesToItsOwnFile)
{
    if (!fontsBundled())
        GTEST_SKIP() << "font files not fetched";
    struct Case {
        const char *file;
        QFont font;
        QFont::Weight weight;
        const char *family, *style;
    };
    const auto body = [](QFont::Weight weight) {
        QFont f = Typography::body(15, Typography::TextStyle::Subheadline);
        f.setWeight(weight);
        return f;
    };
    const auto display = [](QFont::Weight weight) {
        QFont f = Typography::display(21, Typography::TextStyle::Title3);
        f.setWeight(weight);
        return f;
    };
    const std::vector<Case> cases = {
        {"HankenGrotesk-Light", body(QFont::Light), QFont::Light, "Hanken Grotesk", "Light"},
        {"HankenGrotesk", body(QFont::Normal), QFont::Normal, "Hanken Grotesk", "Regular"},
        {"HankenGrotesk-Medium", body(QFont::Medium), QFont::Medium, "Hanken Grotesk", "Medium"},
        {"HankenGrotesk-SemiBold", body(QFont::DemiBold), QFont::DemiBold, "Hanken Grotesk", "SemiBold"},
        {"HankenGrotesk-Bold", body(QFont::Bold), QFont::Bold, "Hanken Grotesk", "Bold"},
        // The display face as it comes: semibold.
        {"BodoniModa-SemiBold", Typography::display(34, Typography::TextStyle::LargeTitle), QFont::DemiBold,
         "Bodoni Moda", "SemiBold"},
        {"BodoniModa", display(QFont::Normal), QFont::Normal, "Bodoni Moda", "Regular"},
        {"BodoniModa-Medium", display(QFont::Medium), QFont::Medium, "Bodoni Moda", "Medium"},
        {"BodoniModa-Bold", display(QFont::Bold), QFont::Bold, "Bodoni Moda", "Bold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // GTEST_SKIP returns from the whole test, so the first missing file also ends the cases
        // after it.
        if (!QFile::exists(QStringLiteral(":/fonts/%1.ttf").arg(c.file)))
            GTEST_SKIP() << "weights not fetched: run scripts/fetch-assets.sh";
        EXPECT_EQ(QFontInfo(c.font).family(), c.family);
        EXPECT_EQ(QFontInfo(c.font).weight(), c.weight);
        // QRawFont stands for the physical face, so its style name tells a real Medium file from a
        // regular one drawn bolder.
        const QRawFont raw = QRawFont::fromFont(c.font);
        EXPECT_EQ(raw.familyName(), c.family);
        EXPECT_EQ(raw.styleName(), c.style);
        EXPECT_EQ(raw.weight(), c.weight);
    }
}

TEST(TypographyTest, FacesCarrySizeAndWeight)
{
    const QFont caption = Typography::body(11, Typography::TextStyle::Caption2);
    EXPECT_EQ(caption.weight(), QFont::Normal);
    // value(0) yields an empty string on an empty list, which fails the comparison instead of
    // asserting inside Qt.
    EXPECT_EQ(caption.families().value(0), Typography::bodyFamily());
    // One layout point is one device-independent pixel.
    EXPECT_NEAR(QFontInfo(caption).pixelSize(), 11, 1);

    const QFont title = Typography::display(29);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    EXPECT_EQ(title.families().value(0), Typography::displayFamily());
    // The tolerance of one pixel still catches a size taken as points: at 96 dpi, 29 points would
    // be about 38.7 pixels.
    EXPECT_NEAR(QFontInfo(title).pixelSize(), 29, 1);
}

TEST(TypographyTest, MissingFontFilesAreSkippedAndTextStillLaysOut)
{
    // One path in the file system and one in the resources, because both kinds can be absent.
    EXPECT_TRUE(Typography::registerFontFiles({"/nonexistent/BodoniModa.ttf", ":/fonts/Absent.ttf"}).isEmpty());
    // A file that is not a font is ignored too.
    EXPECT_TRUE(Typography::registerFontFiles({QString::fromUtf8(TAVRUNE_TEST_DATA_DIR "/TypographyTest.cpp")}).isEmpty());
    QFont fallback = Typography::body(15);
    // Replaces the whole family list, so Qt has no bundled name left to match and must pick a
    // substitute.
    fallback.setFamilies({"No Such Family Tavrune"});
    EXPECT_FALSE(QFontInfo(fallback).family().isEmpty());
    EXPECT_GT(QFontMetricsF(fallback).horizontalAdvance("Some breathing room."), 0);
}
}
