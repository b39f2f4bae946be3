/*
 * A store identity must come back unchanged from its compact JSON text, and a read must refuse a
 * missing or mistyped field instead of putting a default in its place.
 */
#include "core/StrictJson.h"
#include "deletion/DeletionStoreIdentity.h"

#include <QJsonArray>
#include <gtest/gtest.h>

TEST(DeletionStoreIdentity, JsonRoundTripAndStrictReads)
{
    const DeletionStoreIdentity identity("chat-1", {"a@example.com", "b@example.com"}, 12, 3, QString(64, 'a'), 1);
    const QJsonObject json = identity.toJson();
    // QJsonObject keeps its keys sorted, so the list is alphabetical. Renaming, adding or dropping
    // a key fails here.
    EXPECT_EQ(json.keys(), (QStringList{"activeCount", "chatID", "fingerprint", "matchingActiveChats", "participants",
                                         "recoverableCount"}));
    const auto parsed = StrictJson::parseObject(StrictJson::compact(json));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(DeletionStoreIdentity::fromJson(*parsed), identity);

    struct Case {
        const char *name;
        const char *key;
        QJsonValue value;
    };
    const Case broken[] = {
        {"missing count", "activeCount", QJsonValue(QJsonValue::Undefined)},
        {"fractional count", "recoverableCount", 1.5},
        {"null fingerprint", "fingerprint", QJsonValue::Null},
        {"participant not a string", "participants", QJsonArray{1}},
        {"count as text", "matchingActiveChats", "1"},
    };
    for (const Case &c : broken) {
        // Each case damages one field of a fresh copy, so a refusal can only come from that field.
        // Undefined stands for leaving the key out.
        QJsonObject bad = json;
        if (c.value.isUndefined())
            bad.remove(c.key);
        else
            bad[c.key] = c.value;
        EXPECT_FALSE(DeletionStoreIdentity::fromJson(bad)) << c.name;
    }
    QJsonObject extra = json;
    extra["unknown"] = true;
    EXPECT_EQ(DeletionStoreIdentity::fromJson(extra), identity) << "unknown keys are ignored";
}
