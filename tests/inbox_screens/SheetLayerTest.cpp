#include "inbox_screens/NavigationStack.h"
#include "inbox_screens/SheetLayer.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(SheetLayerTest, EscapeAsksAndTheOwnerMayRefuse)
{
    QWidget host;
    host.resize(760, 900);
    SheetLayer sheets(&host);
    host.show();
    int dismissed = 0;
    bool refuse = true;
    sheets.open(new QLabel("content"), [&] { ++dismissed; });
    sheets.setDismissRefusal([&] { return refuse; });
    ASSERT_TRUE(sheets.isVisible());

    QTest::keyClick(&sheets, Qt::Key_Escape);
    EXPECT_TRUE(sheets.isOpen());
    EXPECT_EQ(dismissed, 0);

    refuse = false;
    QTest::keyClick(&sheets, Qt::Key_Escape);
    EXPECT_FALSE(sheets.isOpen());
    EXPECT_FALSE(sheets.isVisible());
    EXPECT_EQ(dismissed, 1);
    QTest::keyClick(&sheets, Qt::Key_Escape);   // nothing left to close
    EXPECT_EQ(dismissed, 1);
}

TEST(SheetLayerTest, ClosingFromStateSkipsTheRefusalAndOpeningAnotherReplaces)
{
    QWidget host;
    SheetLayer sheets(&host);
    int first = 0, second = 0;
    sheets.open(new QLabel("one"), [&] { ++first; });
    sheets.setDismissRefusal([] { return true; });
    sheets.close();
    EXPECT_EQ(first, 1);
    sheets.open(new QLabel("two"), [&] { ++first; });
    sheets.open(new QLabel("three"), [&] { ++second; });
    EXPECT_EQ(first, 2);
    EXPECT_EQ(qobject_cast<QLabel *>(sheets.content())->text(), "three");
}

TEST(NavigationStackTest, PushPopKeepsTheRootAndTellsPagesWhenTheyDisappear)
{
    auto *root = new QLabel("root");
    NavigationStack stack(root);
    QSignalSpy gone(&stack, &NavigationStack::pageDisappeared);
    auto *page = new QLabel("page");
    stack.push(page, {"a", ""});
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(gone.count(), 1);   // the root was covered
    EXPECT_EQ(gone.at(0).at(0).value<QWidget *>(), root);
    stack.push(new QLabel("same"), {"a", ""});   // same identity: the open page stays
    EXPECT_EQ(stack.top(), page);
    stack.pop();
    stack.pop();
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.top(), root);
    EXPECT_EQ(gone.count(), 2);
}
