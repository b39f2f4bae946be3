/*
 * Checks the initials PersonAvatar takes from a name, the font size it gives them, its absence
 * from the accessibility tree and the way a photo is painted. Initials and font size are plain
 * static calls, while the other cases build real widgets. The drawing case renders into an image
 * and reads single pixels back.
 */
#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/PersonAvatar.h"

#include <QAccessible>
#include <gtest/gtest.h>

namespace {
TEST(PersonAvatarTest, InitialsFromNames)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QString::fromUtf8("Ana  María"), "AM"},
        {QString::fromUtf8("  ana maría lópez"), "am"},
        {"Ana", "A"},
        {"", ""},
        {"   ", ""},
        {QString::fromUtf8("Élodie   Ünal "), QString::fromUtf8("ÉÜ")},
        // A decomposed accent stays with its letter: one character is one grapheme.
        {QString::fromUtf8("E\u0301mile Zola"), QString::fromUtf8("E\u0301Z")},
        {QString::fromUtf8("\U0001F600 Smile"), QString::fromUtf8("\U0001F600S")},
        // Only U+0020 separates words.
        {QString::fromUtf8("Ana\tMaría"), "A"},
        {QString::fromUtf8("Ana\u00A0María Ruiz"), "AR"},
    };
    for (const auto &[name, initials] : cases)
        EXPECT_EQ(PersonAvatar::initials(name), initials) << '"' << name.toStdString() << '"';
}

TEST(PersonAvatarTest, InitialsScaleWithSize)
{
    // The font is 0.32 of the diameter: 42 * 0.32 = 13.44.
    EXPECT_DOUBLE_EQ(PersonAvatar::initialsFontSize(42), 13.44);
    EXPECT_DOUBLE_EQ(PersonAvatar::initialsFontSize(64), 20.48);
    PersonAvatar avatar("Ana", QColor(), 64);
    EXPECT_EQ(avatar.size(), QSize(64, 64));
}

TEST(PersonAvatarTest, HiddenFromAccessibilityInBothForms)
{
    QImage photo(8, 4, QImage::Format_RGB32);
    photo.fill(Qt::red);
    PersonAvatar initials("Ana Ruiz");
    PersonAvatar withPhoto("Ana Ruiz", QColor(), 42, photo);
    for (PersonAvatar *avatar : {&initials, &withPhoto}) {
        EXPECT_TRUE(AccessibleDecoration::isHidden(avatar));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(avatar);
        // Fatal, because the next lines dereference the interface.
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->state().invisible);
        EXPECT_TRUE(iface->text(QAccessible::Name).isEmpty());
    }
}

TEST(PersonAvatarTest, PhotoFillsTheCircleCroppingOverflow)
{
    // A wide photo: left half red, right half blue; the centre of the avatar shows the
    // photo's centre line and the top-left corner outside the circle stays clear.
    QImage photo(200, 100, QImage::Format_RGB32);
    photo.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            photo.setPixel(x, y, qRgb(0, 0, 255));
    // To cover a 40-pixel circle the 200x100 photo shrinks by 0.4 to 80x40 and loses 20 pixels on
    // each side. The red-blue seam lands at x = 20, between the two columns sampled below.
    PersonAvatar avatar("Ana", QColor(), 40, photo);
    QImage shot(40, 40, QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    // Without DrawWindowBackground the widget's own background is not painted, so the corner keeps
    // the transparent fill.
    avatar.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(shot.pixel(1, 1)), 0);
    EXPECT_GT(qRed(shot.pixel(12, 20)), 200);
    EXPECT_GT(qBlue(shot.pixel(28, 20)), 200);
}
}
