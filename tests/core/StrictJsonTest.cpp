#include "core/StrictJson.h"
#include "core/UuidText.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

TEST(StrictJsonReader, FirstFailureFailsTheWholeRead)
{
    const auto obj = StrictJson::parseObject(R"({"a":"x","n":1.5,"i":3,"b":true,"nul":null})");
    ASSERT_TRUE(obj);

    StrictJsonReader ok(*obj);
    EXPECT_EQ(ok.string("a"), "x");
    EXPECT_EQ(ok.number("n"), 1.5);
    EXPECT_EQ(ok.integer("i"), 3);
    EXPECT_TRUE(ok.boolean("b"));
    EXPECT_FALSE(ok.optionalNumber("nul"));
    EXPECT_FALSE(ok.optionalNumber("absent"));
    EXPECT_TRUE(ok.ok());

    struct Case { const char *name; std::function<void(StrictJsonReader &)> read; };
    const Case failing[] = {
        {"missing key", [](StrictJsonReader &r) { r.string("zzz"); }},
        {"wrong type", [](StrictJsonReader &r) { r.string("n"); }},
        {"fraction as integer", [](StrictJsonReader &r) { r.integer("n"); }},
        {"null for required", [](StrictJsonReader &r) { r.number("nul"); }},
        {"wrong optional type", [](StrictJsonReader &r) { r.optionalString("b"); }},
    };
    for (const auto &c : failing) {
        StrictJsonReader r(*obj);
        c.read(r);
        EXPECT_FALSE(r.ok()) << c.name;
        r.string("a");
        EXPECT_FALSE(r.ok()) << c.name << ": a later good read must not clear the failure";
    }
}

TEST(StrictJson, RejectsDocumentsOfTheWrongShape)
{
    EXPECT_FALSE(StrictJson::parseObject("[1]"));
    EXPECT_FALSE(StrictJson::parseObject("{\"a\":"));
    EXPECT_FALSE(StrictJson::parseArray("{}"));
}

TEST(StrictJson, DoublesRoundTripBitForBit)
{
    const double values[] = {0.1, 1.0 / 3.0, 788918400.123456789, -63114076800.0, 5e-324};
    for (double v : values) {
        const auto text = StrictJson::compact(QJsonObject{{"t", v}});
        const auto back = StrictJson::parseObject(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(StrictJsonReader(*back).number("t"), v) << text.constData();
    }
}

TEST(UuidText, MadeUpperCaseAndAcceptedInAnyCase)
{
    const QString id = UuidText::make();
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(UuidText::canonical("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"), "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
    EXPECT_FALSE(UuidText::isValid("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"));
    EXPECT_FALSE(UuidText::isValid("not-a-uuid"));
}

TEST(VirtualClock, RunsTimersInTimeOrderAndSkipsCancelled)
{
    VirtualClock clock;
    QObject context;
    QStringList fired;
    clock.schedule(300, &context, [&] { fired << "b"; });
    const auto cancelled = clock.schedule(200, &context, [&] { fired << "x"; });
    clock.schedule(100, &context, [&] { fired << "a"; clock.schedule(100, &context, [&] { fired << "a2"; }); });
    clock.cancel(cancelled);
    const TimePoint start = clock.now();
    clock.advance(250);
    EXPECT_EQ(fired, QStringList({"a", "a2"}));
    clock.advance(50);
    EXPECT_EQ(fired, QStringList({"a", "a2", "b"}));
    EXPECT_NEAR(clock.now() - start, 0.3, 1e-6);
    EXPECT_EQ(clock.monotonicMs(), 300);
}
