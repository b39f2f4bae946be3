/*
 * Turns a deletion request into JSON and back, with the kind as the outer key and its payload
 * under "_0". One table of case names serves both directions. Decoding first settles which case is
 * present, then checks the payload that case needs, and builds the command through prepare() or
 * withId(), so each kind fills just its own payload field.
 */
#include "deletion/DeletionCommand.h"

#include "core/UuidText.h"
#include "deletion/DeletionJsonRead.h"

#include <array>
#include <utility>

const QString DeletionCommand::invalidKeysError = QStringLiteral("Invalid number of keys found, expected one.");

namespace {
// A new Kind needs a row here and a larger array size: without the row toJson() would write an
// empty key and fromJson() would not recognise the case.
constexpr std::array<std::pair<DeletionCommand::Kind, const char *>, 4> caseNames{{
    {DeletionCommand::Kind::prepare, "prepare"},
    {DeletionCommand::Kind::commit, "commit"},
    {DeletionCommand::Kind::status, "status"},
    {DeletionCommand::Kind::cancel, "cancel"},
}};

QString caseName(DeletionCommand::Kind kind)
{
    for (const auto &[k, n] : caseNames)
        if (k == kind)
            return QLatin1String(n);
    return {};
}

std::optional<DeletionCommand> failed(QString *error, const QString &why)
{
    // The caller may pass no error pointer; it then learns of the failure from the empty result
    // alone.
    if (error)
        *error = why;
    return std::nullopt;
}
}

DeletionCommand DeletionCommand::prepare(QList<DeletionCandidate> candidates)
{
    DeletionCommand c;
    c.kind = Kind::prepare;
    c.candidates = std::move(candidates);
    return c;
}

static DeletionCommand withId(DeletionCommand::Kind kind, QString id)
{
    DeletionCommand c;
    c.kind = kind;
    c.id = std::move(id);
    return c;
}

DeletionCommand DeletionCommand::commit(QString id) { return withId(Kind::commit, std::move(id)); }
DeletionCommand DeletionCommand::status(QString id) { return withId(Kind::status, std::move(id)); }
DeletionCommand DeletionCommand::cancel(QString id) { return withId(Kind::cancel, std::move(id)); }

QJsonObject DeletionCommand::toJson() const
{
    QJsonValue payload;
    if (kind == Kind::prepare) {
        QJsonArray array;
        for (const DeletionCandidate &c : candidates)
            array.append(c.toJson());
        payload = array;
    } else {
        // An id set directly on the struct can be in either case, so it is raised on writing:
        // "ab12" goes out as "AB12".
        payload = id.toUpper();
    }
    return QJsonObject{{caseName(kind), QJsonObject{{QStringLiteral("_0"), payload}}}};
}

std::optional<DeletionCommand> DeletionCommand::fromJson(const QJsonValue &value, QString *error)
{
    const auto object = DeletionJsonRead::object(value, "command", error);
    if (!object)
        return std::nullopt;
    std::optional<Kind> kind;
    // Counts matches instead of stopping at the first: {} gives 0, an object with both "commit"
    // and "cancel" gives 2, and both are refused, so the order of the table cannot decide what a
    // request means.
    int found = 0;
    for (const auto &[k, n] : caseNames) {
        if (object->contains(QLatin1String(n))) {
            kind = k;
            ++found;
        }
    }
    if (found != 1)
        return failed(error, invalidKeysError);
    const QString name = caseName(*kind);
    const QJsonValue body = object->value(name);
    if (!body.isObject())
        return failed(error, QStringLiteral("command \"%1\" is not an object").arg(name));
    const QJsonObject inner = body.toObject();
    const auto payload = inner.constFind(QStringLiteral("_0"));
    if (payload == inner.constEnd())
        return failed(error, QStringLiteral("command \"%1\" has no \"_0\"").arg(name));
    if (*kind == Kind::prepare) {
        if (!payload->isArray())
            return failed(error, QStringLiteral("command \"prepare\" does not hold an array"));
        QList<DeletionCandidate> candidates;
        for (const QJsonValue &v : payload->toArray()) {
            // One bad candidate refuses the whole selection with that candidate's own error, so
            // the engine is not handed a shorter list than was sent.
            QString why;
            auto c = DeletionCandidate::fromJson(v, &why);
            if (!c)
                return failed(error, why);
            candidates.append(std::move(*c));
        }
        return prepare(std::move(candidates));
    }
    // A payload that is not a string and a string that is not a UUID both end up empty here and
    // share one error.
    const auto uuid = payload->isString() ? UuidText::canonical(payload->toString()) : std::nullopt;
    if (!uuid)
        return failed(error, QStringLiteral("command \"%1\" does not hold a UUID").arg(name));
    return withId(*kind, *uuid);
}
