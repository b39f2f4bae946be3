/*
 * Encodes lists of receipts to bytes and decodes them again, pinning the cap of 200, the
 * newest-first order and the all-or-nothing parse.
 */
#include "deletion/DeletionJournal.h"

#include "core/UuidText.h"

#include <gtest/gtest.h>

TEST(DeletionJournalTest, KeepsTheNewestTwoHundredNewestFirst)
{
    QList<DeletionReceipt> receipts;
    // 37 and 201 share no factor, so (i * 37) % 201 gives each value from 0 to 200 once (0, 37,
    // 74, ...; 21 at i = 6). The one receipt dropped must be the one with 0.
    for (int i = 0; i < 201; ++i)   // updatedAt 0 is the oldest; shuffle the order a little
        receipts.append(DeletionReceipt(UuidText::make(), double((i * 37) % 201), {}));
    const auto back = DeletionJournal::decode(DeletionJournal::encode(receipts));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 200);
    EXPECT_EQ(back->first().updatedAt, 200);
    EXPECT_EQ(back->last().updatedAt, 1);
    EXPECT_TRUE(std::is_sorted(back->begin(), back->end(),
                               [](const DeletionReceipt &a, const DeletionReceipt &b) { return a.updatedAt > b.updatedAt; }));
}

TEST(DeletionJournalTest, OneBadReceiptFailsTheWholeFile)
{
    const QByteArray good = DeletionJournal::encode({DeletionReceipt(UuidText::make(), 1, {})});
    EXPECT_TRUE(DeletionJournal::decode(good));
    EXPECT_EQ(DeletionJournal::decode("[]")->size(), 0);
    // mid(1, size - 2) strips the array's brackets, so the first input is a valid receipt followed
    // by a broken one.
    for (const QByteArray bad : {QByteArray("[" ) + good.mid(1, good.size() - 2) + ",{\"id\":1}]", QByteArray("{}"),
                                 QByteArray("[null]"), QByteArray("")})
        EXPECT_FALSE(DeletionJournal::decode(bad)) << bad.toStdString();
}
