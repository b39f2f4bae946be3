// The JSON form of the records a response carries.
#include "deletion/DeletionResponse.h"

#include "core/StrictJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// Written in upper case, because the round trip feeds in a lower-case plan id and expects this
// form back.
const QString id = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");

// Text that does not parse becomes an empty object, so a typo in a test's JSON shows up as a
// failed read, not as a parse error.
QJsonObject object(const char *json)
{
    return StrictJson::parseObject(QByteArray(json)).value_or(QJsonObject{});
}
}

TEST(DeletionResponseTest, BareResponseIsOnlyNotFound)
{
    // Absent parts are left out of the JSON altogether, not written as null.
    EXPECT_EQ(StrictJson::compact(DeletionResponse().toJson()), R"({"notFound":false})");
    // notFound is required: an object with nothing but an error is refused.
    EXPECT_FALSE(DeletionResponse::fromJson(object(R"({"error":"x"})")));
    // On reading, an explicit null means the same as a missing key.
    const auto nulls = DeletionResponse::fromJson(object(R"({"notFound":true,"plan":null,"receipt":null,"error":null})"));
    ASSERT_TRUE(nulls);
    EXPECT_TRUE(nulls->notFound);
    EXPECT_FALSE(nulls->plan || nulls->receipt || nulls->error);
}

TEST(DeletionResponseTest, FullResponseRoundTripsWithUpperCaseIds)
{
    const DeletionStoreIdentity identity("chat", {"+15552000001"}, 4, 2, "ab12", 1);
    const DeletionCandidate candidate("chat", "Ann", {"+15552000001"}, "r");
    // The fraction .25 is exact in binary, so the time can be compared for equality after the trip
    // through JSON. The second item has a reason and no identity, which exercises the optional
    // keys.
    const DeletionPlan plan(id.toLower(), 790000000.25,
                            {DeletionPlanItem(candidate, identity), DeletionPlanItem(candidate, std::nullopt, QString("no"))},
                            false);
    const DeletionReceipt receipt(id, -12.5, {{"chat", "Ann", DeletionItemState::unverified, "check"}});
    const DeletionResponse response(plan, receipt, QString("sentence"), true);
    const QJsonObject json = response.toJson();
    EXPECT_EQ(json["plan"].toObject()["expiresAt"].toDouble(), 790000000.25);
    // The item without an identity must lack the key entirely.
    EXPECT_FALSE(json["plan"].toObject()["items"].toArray()[1].toObject().contains("identity"));
    EXPECT_EQ(json["receipt"].toObject()["items"].toArray()[0].toObject()["state"], "unverified");

    const auto back = DeletionResponse::fromJson(QJsonDocument(json).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->plan->id, id);
    EXPECT_EQ(back->plan->items[0].identity, identity);
    EXPECT_EQ(back->plan->items[1].unavailableReason, "no");
    EXPECT_EQ(back->plan->items[0].candidate, candidate);
    EXPECT_EQ(back->receipt, receipt);
    // Writing the decoded response again must give the same text, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(StrictJson::compact(back->toJson()), StrictJson::compact(json));
}

TEST(DeletionResponseTest, AnyBadNestedFieldFailsTheWholeResponse)
{
    // The cases are otherwise well formed and differ from a readable response in the one field
    // named above them, so a failure can be traced to that field. The faults sit at different
    // depths, from notFound itself down to a count inside an item's identity, and each must reject
    // the whole response.
    const char *cases[] = {
        // the receipt's item state is none of the six
        R"({"notFound":false,"receipt":{"id":"0F0E0D0C-0B0A-4908-8706-050403020100","updatedAt":1,
            "items":[{"id":"a","name":"a","state":"finished","detail":""}]}})",
        // a receipt id that is no UUID
        R"({"notFound":false,"receipt":{"id":"0F0E0D0C","updatedAt":1,"items":[]}})",
        // an identity count with a fraction
        R"({"notFound":false,"plan":{"id":"0F0E0D0C-0B0A-4908-8706-050403020100","expiresAt":1,"accessibilityGranted":true,
            "items":[{"candidate":{"id":"a","name":"n","participants":[],"revision":""},
                      "identity":{"chatID":"a","participants":[],"activeCount":1.5,"recoverableCount":0,
                                  "fingerprint":"","matchingActiveChats":1}}]}})",
        // a plan without accessibilityGranted
        R"({"notFound":false,"plan":{"id":"0F0E0D0C-0B0A-4908-8706-050403020100","expiresAt":1,"items":[]}})",
        // notFound of the wrong type
        R"({"notFound":0})",
    };
    for (const char *json : cases) {
        // Parsed here and not through object(), whose empty fallback would make a misspelt case
        // fail for the wrong reason and still pass the test.
        const auto parsed = StrictJson::parseObject(QByteArray(json));
        ASSERT_TRUE(parsed) << json;
        EXPECT_FALSE(DeletionResponse::fromJson(*parsed)) << json;
    }
}

TEST(DeletionResponseTest, NullIdentityReadsAsAbsent)
{
    // The unknown key "extra" is ignored and does not fail the item. Without an identity the item
    // is not eligible, even though no reason is given.
    const auto item = DeletionPlanItem::fromJson(
        object(R"({"candidate":{"id":"a","name":"n","participants":["h"],"revision":""},"identity":null,"extra":1})"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->identity);
    EXPECT_FALSE(item->isEligible());
}
