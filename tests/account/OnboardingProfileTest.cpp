// The profile record: decoding (defaults, nulls, legacy whole name, failures), the
// stored key order, and the two validity rules.
#include "account/OnboardingProfile.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// On a failed decode it reports the input with the error and returns a default profile, so the
// test goes on to its other checks instead of reading an empty optional.
OnboardingProfile decoded(const char *json)
{
    QString error;
    const auto p = OnboardingProfile::fromJsonBytes(QByteArray(json), &error);
    EXPECT_TRUE(p.has_value()) << json << ": " << error.toStdString();
    return p.value_or(OnboardingProfile());
}

// A null is treated like a missing key: reminderHour stays 9 and haptics stays true. The time
// zone's default is the system's own, so it is compared with a live value.
TEST(OnboardingProfileTest, DecodingKeepsDefaultsForMissingAndNullKeys)
{
    const OnboardingProfile empty = decoded("{}");
    EXPECT_EQ(empty, OnboardingProfile());
    EXPECT_EQ(empty.timeZone, QString::fromUtf8(QTimeZone::systemTimeZoneId()));

    const OnboardingProfile nulls = decoded(R"({"reminderHour":null,"googlePlaceID":null,"focus":null,"haptics":null})");
    EXPECT_EQ(nulls.reminderHour, 9);
    EXPECT_FALSE(nulls.googlePlaceID.has_value());
    EXPECT_EQ(nulls.focus, OnboardingProfile::Focus::Forgotten);
    EXPECT_TRUE(nulls.haptics);
}

TEST(OnboardingProfileTest, LegacyWholeNameResumesAtTheProfileStep)
{
    // The whole name counts when the firstName key is absent and fullName is not empty. It then
    // forces step 4 and completed false, even over a stored 7 and true. A firstName that is
    // present blocks this, be it "" or null, and step keeps its default 0. An empty fullName
    // changes nothing, so 7 and true survive.
    struct Case {
        const char *json;
        QString firstName;
        qint64 step;
        bool completed;
    } cases[] = {
        {R"({"fullName":"Ada Lovelace"})", "Ada Lovelace", 4, false},
        {R"({"fullName":"Ada Lovelace","step":7,"completed":true})", "Ada Lovelace", 4, false},
        {R"({"firstName":"","fullName":"Ada Lovelace"})", "", 0, false},
        {R"({"firstName":null,"fullName":"Ada Lovelace"})", "", 0, false},
        {R"({"fullName":"","step":7,"completed":true})", "", 7, true},
    };
    for (const Case &c : cases) {
        const OnboardingProfile p = decoded(c.json);
        EXPECT_EQ(p.firstName, c.firstName) << c.json;
        // The whole name goes into firstName unsplit; "Ada Lovelace" leaves the last name empty.
        EXPECT_TRUE(p.lastName.isEmpty()) << c.json;
        EXPECT_EQ(p.step, c.step) << c.json;
        EXPECT_EQ(p.completed, c.completed) << c.json;
    }
}

// One bad value rejects the whole record rather than falling back to that field's default. Numbers
// are not read from strings, 1 is not a boolean, 1.5 is not a step, and the legacy fullName is
// held to its type too.
TEST(OnboardingProfileTest, WrongTypesAndUnknownFocusFailAsAWhole)
{
    for (const char *json : {R"({"focus":"Plans"})", R"({"reminderHour":"9"})", R"({"fullName":5})",
                             R"({"haptics":1})", R"({"googlePlaceID":3})", R"({"step":1.5})"}) {
        QString error;
        EXPECT_FALSE(OnboardingProfile::fromJsonBytes(QByteArray(json), &error)) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

TEST(OnboardingProfileTest, EncodingWritesTheDeclaredOrderAndRoundTrips)
{
    OnboardingProfile p;
    p.firstName = "Ada";
    p.timeZone = "Europe/London";
    // Compared byte for byte, so a moved or renamed key fails here. An unset googlePlaceID is left
    // out rather than written as null.
    EXPECT_EQ(p.toJsonBytes(),
              QByteArray(R"({"firstName":"Ada","lastName":"","email":"","city":"","region":"","country":"",)"
                         R"("timeZone":"Europe/London","focus":"forgotten","rhythm":"Morning","reminderHour":9,)"
                         R"("reminderMinute":0,"haptics":true,"step":0,"completed":false})"));
    // A null QString inside a set optional is not the same as an unset one: the key is written,
    // last and with an empty string.
    p.googlePlaceID = QString();
    EXPECT_TRUE(p.toJsonBytes().endsWith(R"("completed":false,"googlePlaceID":""})"));

    p.googlePlaceID = "place-1";
    p.focus = OnboardingProfile::Focus::Timely;
    p.reminderHour = 21;
    // A quote, a backslash and a non-ASCII letter make the round trip depend on correct escaping
    // and UTF-8.
    p.city = "Quote \" and \\ and é";
    EXPECT_EQ(OnboardingProfile::fromJsonBytes(p.toJsonBytes()), p);
}

// The joining space is added when both names are present, so "Ada" alone gets no trailing space. A
// blank counts as present: " " and "L" give the blank, the joining space and the letter.
TEST(OnboardingProfileTest, FullNameJoinsPresentNamesWithoutTrimming)
{
    auto named = [](QString first, QString last) {
        OnboardingProfile p;
        p.firstName = first;
        p.lastName = last;
        return p.fullName();
    };
    EXPECT_EQ(named("Ada", ""), "Ada");
    EXPECT_EQ(named("", ""), "");
    EXPECT_EQ(named(" ", "L"), "  L");
}

TEST(OnboardingProfileTest, IdentityRule)
{
    struct Case {
        QString first, last, email;
        bool valid;
    } cases[] = {
        {"A", "B", "a@b.co", true},
        {"A", "B", "a@.", true},
        {"A", "B", " a@b.co", false},
        {"A", "B", "a@b.co\n", false},
        {"A", "B", "a @b.co", false},
        {"A", "B", "a@bco", false},
        {"A", "B", "a@b@c.co", false},
        {"A", "B", "@b.co", false},
        {"  ", "B", "a@b.co", false},
        {"A", "\t", "a@b.co", false},
    };
    for (const Case &c : cases) {
        OnboardingProfile p;
        p.firstName = c.first;
        p.lastName = c.last;
        p.email = c.email;
        EXPECT_EQ(p.hasValidIdentity(), c.valid) << c.email.toStdString();
    }
}

// A valid time zone is needed in each case. Beside it, either a non-empty place ID is enough, or
// the city, region and country have to be filled in. The place ID is not trimmed, so " " passes
// with the rest empty; the region is, so " " fails.
TEST(OnboardingProfileTest, LocationRule)
{
    struct Case {
        std::optional<QString> place;
        QString city, region, country, zone;
        bool valid;
    } cases[] = {
        {" ", "", "", "", "Europe/Paris", true},
        {"p", "", "", "", "", false},
        {"p", "", "", "", "Mars/Olympus", false},
        {"", "Lyon", "ARA", "France", "Europe/Paris", true},
        {"", "Lyon", " ", "France", "Europe/Paris", false},
        {std::nullopt, "Lyon", "ARA", "France", "Europe/Paris", true},
    };
    for (const Case &c : cases) {
        OnboardingProfile p;
        p.googlePlaceID = c.place;
        p.city = c.city;
        p.region = c.region;
        p.country = c.country;
        p.timeZone = c.zone;
        EXPECT_EQ(p.hasValidLocation(), c.valid) << c.place.value_or("<none>").toStdString() << " " << c.zone.toStdString();
    }
}

} // namespace
