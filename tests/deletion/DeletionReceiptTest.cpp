/*
 * Builds receipts both from a plan and from hand-made items, then checks the states and texts they
 * end up with. A plan becomes a receipt whose eligible items are queued; while an item is queued
 * or being deleted the receipt counts as active, and no stop reason is given. Closing an
 * interrupted receipt moves those items to a final state, after which it is inactive.
 */
#include "deletion/DeletionReceipt.h"

#include "deletion/DeletionPlan.h"

#include <gtest/gtest.h>

using State = DeletionItemState;

namespace {
// The name doubles as the id, so an expected reason such as "y: gone" reads directly from the
// arguments.
DeletionItemResult item(const char *name, State state, const char *detail = "d")
{
    return DeletionItemResult(QString::fromUtf8(name), QString::fromUtf8(name), state, QString::fromUtf8(detail));
}
}

TEST(DeletionReceiptTest, CommittedPlanQueuesEligibleItemsAndSkipsTheOthers)
{
    const DeletionStoreIdentity identity("a", {"h"}, 1, 0, "f", 1);
    const DeletionCandidate a("a", "A", {"h"}, "r");
    // The three items cover the ways to be or not be eligible: an identity and no reason, no
    // identity, and an identity with a reason against it. Just the first one counts.
    const DeletionPlan plan("", 5,
                            {DeletionPlanItem(a, identity), DeletionPlanItem(a), DeletionPlanItem(a, identity, QString("why"))},
                            true);
    EXPECT_EQ(plan.eligibleCount(), 1);
    const DeletionReceipt receipt(plan, 42);
    EXPECT_EQ(receipt.id, plan.id);
    EXPECT_EQ(receipt.updatedAt, 42);
    // An item skipped without a reason of its own still carries the "Waiting" text; a given reason
    // replaces it.
    EXPECT_EQ(receipt.items, (QList<DeletionItemResult>{{"a", "A", State::queued, "Waiting"},
                                                        {"a", "A", State::skipped, "Waiting"},
                                                        {"a", "A", State::skipped, "why"}}));
    EXPECT_TRUE(receipt.isActive());

    // With no items there is nothing to wait for, so a receipt of an empty plan is finished from
    // the start.
    const DeletionReceipt empty(DeletionPlan("", 5, {}, true), 1);
    EXPECT_FALSE(empty.isActive());
    EXPECT_FALSE(empty.stopReason());
}

TEST(DeletionReceiptTest, StopReason)
{
    struct Case {
        const char *name;
        QList<DeletionItemResult> items;
        std::optional<QString> reason;
    };
    // The order of the rules matters. An active item suppresses the reason; otherwise an
    // unverified item supplies its own detail, even after a skip and a stop; otherwise the nearest
    // skipped item before the first stopped one does. A skip that comes after the stop, or one
    // with no stop at all, gives no reason.
    const Case cases[] = {
        {"active", {item("x", State::unverified), item("y", State::queued)}, std::nullopt},
        {"stopped before any skip", {item("x", State::stopped), item("y", State::skipped)}, std::nullopt},
        {"skip before the first stop", {item("x", State::deleted), item("y", State::skipped, "gone"), item("z", State::stopped)},
         QString("y: gone")},
        {"nearest skip counts",
         {item("w", State::skipped, "first"), item("x", State::skipped, "second"), item("z", State::stopped)},
         QString("x: second")},
        {"unverified decides", {item("x", State::skipped), item("y", State::stopped), item("z", State::unverified, "check")},
         QString("z: check")},
        {"all deleted", {item("x", State::deleted), item("y", State::skipped)}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeletionReceipt("id", 0, c.items).stopReason(), c.reason) << c.name;
}

TEST(DeletionReceiptTest, CloseInterruptedTouchesOnlyActiveItems)
{
    DeletionReceipt receipt("id", 1,
                            {item("a", State::queued), item("b", State::deleting), item("c", State::deleted, "kept"),
                             item("d", State::skipped, "kept"), item("e", State::stopped, "kept"),
                             item("f", State::unverified, "kept")});
    // A queued item had not begun, so it becomes stopped with the caller's text. One being deleted
    // may or may not be gone, so it becomes unverified with a fixed text instead.
    receipt.closeInterrupted("never started", 9);
    EXPECT_EQ(receipt.items[0], item("a", State::stopped, "never started"));
    EXPECT_EQ(receipt.items[1], item("b", State::unverified,
                                     "Interrupted during deletion. Check Messages; this item will not be retried "
                                     "automatically."));
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(receipt.items[i].detail, "kept");
    EXPECT_FALSE(receipt.isActive());

    // Closing again finds no active item: the items stay as they are and just the time moves from
    // 9 to 12.
    const DeletionReceipt before = receipt;
    receipt.closeInterrupted("again", 12);
    EXPECT_EQ(receipt.items, before.items);
    EXPECT_EQ(receipt.updatedAt, 12);
}
