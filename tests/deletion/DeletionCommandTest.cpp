/*
 * Checks the JSON form of deletion commands in both directions: the exact compact text written,
 * equality after a round trip, and a table of texts that are either read or refused. Input passes
 * through the strict parser first, so a table case must be valid JSON and exercises only how the
 * command itself is read.
 */
#include "deletion/DeletionCommand.h"

#include "core/StrictJson.h"

#include <gtest/gtest.h>

namespace {
const QString id = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");

std::optional<DeletionCommand> read(const char *json, QString *error = nullptr)
{
    const auto object = StrictJson::parseObject(QByteArray(json));
    EXPECT_TRUE(object) << json;
    // A text that does not parse has already failed the test above; reading goes on with an empty
    // object instead of dereferencing an empty optional.
    return DeletionCommand::fromJson(object.value_or(QJsonObject{}), error);
}
}

TEST(DeletionCommandTest, WrittenAsItsCaseHoldingThePayloadUnderUnderscoreZero)
{
    const DeletionCandidate c("chat", "Ann", {"+15552000001"}, "rev");
    EXPECT_EQ(StrictJson::compact(DeletionCommand::commit(id).toJson()),
              R"({"commit":{"_0":"0F0E0D0C-0B0A-4908-8706-050403020100"}})");
    EXPECT_EQ(StrictJson::compact(DeletionCommand::prepare({c}).toJson()),
              R"({"prepare":{"_0":[{"id":"chat","name":"Ann","participants":["+15552000001"],"revision":"rev"}]}})");
    for (const DeletionCommand &command : {DeletionCommand::prepare({c}), DeletionCommand::commit(id),
                                           DeletionCommand::status(id), DeletionCommand::cancel(id)})
        EXPECT_EQ(DeletionCommand::fromJson(command.toJson()), command);
}

TEST(DeletionCommandTest, Reading)
{
    struct Case {
        const char *json;
        std::optional<DeletionCommand> command;
        const char *error;   // when it fails: the exact text, or "" for any
    };
    // The first two rows are accepted: a lower-case UUID equals the upper-case id, and extra keys
    // are ignored both beside the command and beside "_0". Only command names are counted, so
    // "status" with "other" is one command, while "commit" with "cancel" is two and is refused.
    const Case cases[] = {
        {R"({"status":{"_0":"0f0e0d0c-0b0a-4908-8706-050403020100"},"other":1})", DeletionCommand::status(id), ""},
        {R"({"cancel":{"_0":"0F0E0D0C-0B0A-4908-8706-050403020100","x":true}})", DeletionCommand::cancel(id), ""},
        {R"({"commit":{"_0":"x"},"cancel":{"_0":"x"}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"commit":"0F0E0D0C-0B0A-4908-8706-050403020100"})", std::nullopt, ""},
        {R"({"commit":{}})", std::nullopt, ""},
        {R"({"commit":{"_0":"not-a-uuid"}})", std::nullopt, ""},
        {R"({"prepare":{"_0":"0F0E0D0C-0B0A-4908-8706-050403020100"}})", std::nullopt, ""},
        {R"({"prepare":{"_0":[{"id":"a","name":"n","participants":[1],"revision":""}]}})", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        QString error;
        const auto got = read(c.json, &error);
        EXPECT_EQ(got, c.command) << c.json;
        if (!c.command && *c.error)
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.json;
    }
}
