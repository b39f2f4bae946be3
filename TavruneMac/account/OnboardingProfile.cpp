/*
 * Holds the rules of the profile record: which identity and location count as complete, how a
 * focus maps to its stored word and screen texts, and how the record is turned into JSON and back.
 * Writing goes from toJson to toJsonBytes, which fixes the key order. Reading goes from
 * fromJsonBytes to fromJson, which starts from a default profile and overwrites what the object
 * supplies. A new field therefore has to be added to toJson, the order list and fromJson together.
 */
#include "account/OnboardingProfile.h"
#include "platform/TimeZones.h"

#include "core/StrictJson.h"

#include <QJsonArray>
#include <QTimeZone>

// A stored time zone replaces this default when fromJson reads one.
OnboardingProfile::OnboardingProfile() : timeZone(QString::fromUtf8(QTimeZone::systemTimeZoneId())) {}

QString OnboardingProfile::fullName() const
{
    // Empty parts are skipped, so a single name gets no stray space: "Ann" and "" give "Ann".
    QStringList parts;
    if (!firstName.isEmpty())
        parts << firstName;
    if (!lastName.isEmpty())
        parts << lastName;
    return parts.join(QLatin1Char(' '));
}

bool OnboardingProfile::hasValidIdentity() const
{
    if (firstName.trimmed().isEmpty() || lastName.trimmed().isEmpty())
        return false;
    const QStringList parts = email.trimmed().split(QLatin1Char('@'), Qt::KeepEmptyParts);
    if (parts.size() != 2 || parts[0].isEmpty() || !parts[1].contains(QLatin1Char('.')))
        return false;
    // Checks the untrimmed address, so a space at either end fails too, although the split above
    // ignored it.
    for (QChar c : email)
        if (c.isSpace())
            return false;
    return true;
}

bool OnboardingProfile::hasValidLocation() const
{
    // A chosen place stands in for the three typed fields, but a known time zone is required
    // either way.
    const bool place = googlePlaceID && !googlePlaceID->isEmpty();
    const bool typed = !city.trimmed().isEmpty() && !region.trimmed().isEmpty() && !country.trimmed().isEmpty();
    return (place || typed) && TimeZones::isKnown(timeZone.toUtf8());
}

QString OnboardingProfile::rawValue(Focus focus)
{
    switch (focus) {
    case Focus::Plans: return QStringLiteral("plans");
    case Focus::Timely: return QStringLiteral("timely");
    case Focus::Forgotten: return QStringLiteral("forgotten");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about a newly added focus.
    return {};
}

std::optional<OnboardingProfile::Focus> OnboardingProfile::focusFromRawValue(const QString &raw)
{
    // Searches through rawValue, so the stored words are spelled in one place. The match is exact,
    // including case.
    for (Focus f : allFocuses())
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

QString OnboardingProfile::title(Focus focus)
{
    switch (focus) {
    case Focus::Plans: return QStringLiteral("Making plans through text");
    case Focus::Timely: return QStringLiteral("Responding in a timely manner");
    case Focus::Forgotten: return QStringLiteral("Forgetting to respond");
    }
    return {};
}

QString OnboardingProfile::defaultTab(Focus focus)
{
    return focus == Focus::Plans ? QStringLiteral("Plans") : QStringLiteral("Replies");
}

QJsonObject OnboardingProfile::toJson() const
{
    QJsonObject o{{"firstName", firstName}, {"lastName", lastName},   {"email", email},
                  {"city", city},           {"region", region},       {"country", country},
                  {"timeZone", timeZone},   {"focus", rawValue(focus)}, {"rhythm", rhythm},
                  {"reminderHour", reminderHour}, {"reminderMinute", reminderMinute},
                  {"haptics", haptics},     {"step", step},           {"completed", completed}};
    // Without a place the key is left out and not written as null.
    if (googlePlaceID)
        o.insert("googlePlaceID", *googlePlaceID);
    return o;
}

QByteArray OnboardingProfile::toJsonBytes() const
{
    // QJsonObject sorts its keys; the stored form keeps the declared order, with the
    // place last and only when there is one.
    static const char *const order[] = {"firstName", "lastName", "email", "city", "region",
                                        "country", "timeZone", "focus", "rhythm", "reminderHour",
                                        "reminderMinute", "haptics", "step", "completed", "googlePlaceID"};
    const QJsonObject object = toJson();
    QByteArray out = "{";
    for (const char *key : order) {
        // A key missing from the order list is never written, even if toJson supplies it.
        const auto it = object.constFind(QLatin1String(key));
        if (it == object.constEnd())
            continue;
        // A size of 1 means only the opening brace is there, so the first pair gets no comma.
        if (out.size() > 1)
            out += ',';
        // A one-element array gives the value's own JSON text between its brackets.
        const QByteArray pair = StrictJson::compact(QJsonArray{QString::fromLatin1(key), it.value()});
        // The first comma ends the key, since no key contains one; commas in the value come later.
        // In ["city","Oslo"] it is at index 7, so mid(1, 6) gives "city" and mid(8, 6) gives
        // "Oslo", both with their quotes.
        const qsizetype comma = pair.indexOf(',');
        out += pair.mid(1, comma - 1) + ':' + pair.mid(comma + 1, pair.size() - comma - 2);
    }
    out += '}';
    return out;
}

std::optional<OnboardingProfile> OnboardingProfile::fromJson(const QJsonObject &object, QString *error)
{
    OnboardingProfile p;
    StrictJsonReader r(object, QStringLiteral("profile"));
    // These helpers assign only when the reader returns a value, which is how defaults stay in
    // place.
    auto text = [&](const char *key, QString &field) {
        if (auto v = r.optionalString(key))
            field = *v;
    };
    auto integer = [&](const char *key, qint64 &field) {
        if (auto v = r.optionalInteger(key))
            field = *v;
    };
    auto flag = [&](const char *key, bool &field) {
        if (auto v = r.optionalBoolean(key))
            field = *v;
    };
    text("firstName", p.firstName);
    text("lastName", p.lastName);
    text("email", p.email);
    text("city", p.city);
    text("region", p.region);
    text("country", p.country);
    text("timeZone", p.timeZone);
    if (auto focus = r.optionalString("focus")) {
        if (auto f = focusFromRawValue(*focus))
            p.focus = *f;
        else
            r.fail(QStringLiteral("\"%1\" is not a focus").arg(*focus));
    }
    text("rhythm", p.rhythm);
    integer("reminderHour", p.reminderHour);
    integer("reminderMinute", p.reminderMinute);
    flag("haptics", p.haptics);
    integer("step", p.step);
    flag("completed", p.completed);
    p.googlePlaceID = r.optionalString("googlePlaceID");
    // Older records carried the whole name in one key; those users resume at the
    // profile step.
    if (!object.contains(QLatin1String("firstName"))) {
        // The whole old name goes into firstName: a record with only "fullName" as "Ann Lee" gets
        // that first name and an empty last name, so hasValidIdentity fails until the user fills
        // it in.
        p.firstName = r.optionalString("fullName").value_or(QString());
        if (!p.firstName.isEmpty()) {
            // Must follow the reads of "step" and "completed" above, or the stored values would
            // undo it.
            p.step = 4;
            p.completed = false;
        }
    }
    return r.result(std::move(p), error);
}

std::optional<OnboardingProfile> OnboardingProfile::fromJsonBytes(const QByteArray &bytes, QString *error)
{
    // Text that doesn't parse as an object ends here, before any field is read.
    const auto object = StrictJson::parseObject(bytes, error);
    if (!object)
        return std::nullopt;
    return fromJson(*object, error);
}
