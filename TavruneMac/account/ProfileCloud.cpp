/*
 * Keeps the signed-in session and sends the account, profile and city search requests through a
 * CloudTransport. Operations that need a session first ask validAccessToken(), which hands out the
 * current token or joins a shared refresh, and then call request(). Sign-in and refresh end in
 * storeSession(), sign-out and account deletion in clearSession(); both change the secure store
 * before m_session and then emit sessionChanged(). Callers' callbacks are wrapped by guarded(), so
 * they are skipped once the caller's context object is gone.
 */
#include "account/ProfileCloud.h"

#include "account/NetworkCloudTransport.h"
#include "core/Clock.h"
#include "core/ReferenceTime.h"
#include "core/SecureStore.h"
#include "core/StrictJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// While this is false, baseURL() accepts https only.
bool ProfileCloud::s_allowPlainHttp = false;

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other static objects.
std::optional<QJsonObject> &configurationOverride()
{
    static std::optional<QJsonObject> value;
    return value;
}

using Failure = ProfileCloud::Failure;

Failure cloudFailure(const QString &text) { return {Failure::Kind::cloud, text}; }
Failure jsonFailure(const QString &detail)
{
    return {Failure::Kind::json, QStringLiteral("The service's reply could not be read: %1.").arg(detail)};
}
Failure storeFailure(const SecureStore::StoreError &error) { return {Failure::Kind::store, error.description}; }

// Wraps a callback so that it does nothing once its context object is gone. Without a
// context it always runs.
template <typename F>
auto guarded(QObject *context, F fn)
{
    // The flag is needed beside the pointer: a null QPointer alone could not tell "no context was
    // given" from "the context has been destroyed".
    return [bound = context != nullptr, ctx = QPointer<QObject>(context), fn = std::move(fn)](auto &&...args) {
        if (bound && !ctx)
            return;
        fn(std::forward<decltype(args)>(args)...);
    };
}

// A missing key, a JSON null and a value of another type all give nullopt, so callers treat them
// alike.
std::optional<QString> rowText(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

// Session ---------------------------------------------------------------------------

QByteArray ProfileCloud::Session::toJsonBytes() const
{
    // Uses the member names of the service's own replies, so fromJsonBytes() reads both those and
    // the stored item. Absent optional values are left out rather than written as null.
    QJsonObject u{{QStringLiteral("id"), user.id}};
    if (user.email)
        u.insert(QStringLiteral("email"), *user.email);
    QJsonObject o{{QStringLiteral("access_token"), access_token},
                  {QStringLiteral("refresh_token"), refresh_token},
                  {QStringLiteral("user"), u}};
    if (expires_at)
        o.insert(QStringLiteral("expires_at"), *expires_at);
    return StrictJson::compact(o);
}

std::optional<ProfileCloud::Session> ProfileCloud::Session::fromJsonBytes(const QByteArray &bytes, QString *error)
{
    const auto object = StrictJson::parseObject(bytes, error);
    if (!object)
        return std::nullopt;
    StrictJsonReader r(*object, QStringLiteral("session"));
    Session s;
    s.access_token = r.string("access_token");
    s.refresh_token = r.string("refresh_token");
    s.expires_at = r.optionalNumber("expires_at");
    const QJsonObject user = r.object("user");
    // The user object is examined only if the outer members were readable; absorb() then hands the
    // inner reader's outcome to r, whose result() decides for the whole session.
    if (r.ok()) {
        StrictJsonReader u(user, QStringLiteral("session.user"));
        s.user.id = u.string("id");
        s.user.email = u.optionalString("email");
        r.absorb(u);
    }
    return r.result(std::move(s), error);
}

// Instance and configuration ----------------------------------------------------------

ProfileCloud &ProfileCloud::shared()
{
    // Deliberately never destroyed: it lives for the whole run, and its network
    // manager must not outlive the application object at exit.
    static ProfileCloud *instance = new ProfileCloud(std::make_shared<NetworkCloudTransport>(), Clock::system());
    return *instance;
}

ProfileCloud::ProfileCloud(std::shared_ptr<CloudTransport> transport, Clock &clock, QObject *parent)
    : QObject(parent), m_transport(std::move(transport)), m_clock(clock)
{
    // No sessionChanged() is emitted here, as nobody can be connected yet; users of a new object
    // read its state directly.
    loadStoredSession();
}

ProfileCloud::~ProfileCloud()
{
    // The transport is shared and may outlive this object, while the reply callbacks capture this,
    // so requests still out are cancelled here.
    for (CloudTransport::Handle handle : std::as_const(m_inFlight))
        m_transport->cancel(handle);
}

void ProfileCloud::loadStoredSession()
{
    // An unreadable or undecodable item means signed out; the item stays until the next
    // sign-in replaces it or a sign-out removes it.
    const auto stored = SecureStore::readItemChecked(sessionAccount);
    // The first test catches a failed read, the second an item that does not exist.
    if (!stored || !stored.value())
        return;
    // The expiry is not looked at here: an expired session still counts as signed in, and
    // validAccessToken() refreshes it on first use.
    m_session = Session::fromJsonBytes(*stored.value());
}

// Nothing is cached: each call takes the override or reads the resource again. A missing or
// unparsable file gives an empty object, which leaves isConfigured() and placesEnabled() false.
QJsonObject ProfileCloud::configuration()
{
    // An override replaces the bundled configuration whole; keys it lacks are not looked up in the
    // file.
    if (configurationOverride())
        return *configurationOverride();
    QFile file(QStringLiteral(":/deployment/DeploymentConfiguration.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return StrictJson::parseObject(file.readAll()).value_or(QJsonObject());
}

void ProfileCloud::setConfigurationOverride(std::optional<QJsonObject> configuration)
{
    configurationOverride() = std::move(configuration);
}

std::optional<QUrl> ProfileCloud::baseURL()
{
    const QJsonValue value = configuration().value(QStringLiteral("SupabaseURL"));
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // The scheme exactly as written: QUrl would fold "HTTPS" to lower case.
    const QString scheme = text.section(QLatin1Char(':'), 0, 0);
    // "HTTPS" is refused, and "http" passes only with the flag set. A text without a colon is
    // compared whole, so a bare "https" passes this test and then fails for lack of a host.
    const bool allowed = scheme == QLatin1String("https") || (s_allowPlainHttp && scheme == QLatin1String("http"));
    const QUrl url(text, QUrl::StrictMode);
    if (!allowed || !url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString ProfileCloud::publishableKey()
{
    const QJsonValue value = configuration().value(QStringLiteral("SupabasePublishableKey"));
    return value.isString() ? value.toString() : QString();
}

bool ProfileCloud::isConfigured()
{
    const QJsonValue ready = configuration().value(QStringLiteral("SupabaseAuthReady"));
    // The flag must be a JSON boolean: the text "true" or the number 1 leaves the service
    // unconfigured.
    return baseURL() && !publishableKey().isEmpty() && ready.isBool() && ready.toBool();
}

bool ProfileCloud::placesEnabled()
{
    const QJsonValue enabled = configuration().value(QStringLiteral("GooglePlacesEnabled"));
    return isConfigured() && enabled.isBool() && enabled.toBool();
}

std::optional<QString> ProfileCloud::email() const
{
    // nullopt means either signed out or a session whose user has no email.
    return m_session ? m_session->user.email : std::nullopt;
}

void ProfileCloud::later(QObject *context, std::function<void()> fn)
{
    // Posted to this object's event loop, so an outcome known at once still reaches the caller
    // after its call has returned, just as a network reply would. Calls still queued when this
    // object is destroyed are dropped.
    QMetaObject::invokeMethod(this, guarded(context, std::move(fn)), Qt::QueuedConnection);
}

// Requests ----------------------------------------------------------------------------

ProfileCloud::Result<CloudTransport::Request> ProfileCloud::buildRequest(const QString &path, const QString &method,
                                                                         const Query &query, const QJsonObject &body,
                                                                         const std::optional<QString> &token)
{
    const auto base = baseURL();
    if (!base || !isConfigured())
        return cloudFailure(notConfiguredText);

    QUrl url = *base;
    QString basePath = url.path();
    // Strips closing slashes so the join has exactly one: base path "/api/" and path "auth/v1/otp"
    // give "/api/auth/v1/otp", and an empty base path gives "/auth/v1/otp".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + QLatin1Char('/') + path);
    if (!query.isEmpty()) {
        QByteArrayList pairs;
        // Encoded piece by piece so that separators inside a value stay part of it: "a&b+c"
        // becomes "a%26b%2Bc".
        for (const auto &[name, value] : query)
            pairs << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        url.setQuery(QString::fromLatin1(pairs.join('&')), QUrl::StrictMode);
    }
    if (!url.isValid())
        return cloudFailure(notConfiguredText);

    CloudTransport::Request request;
    request.method = method.toUtf8();
    request.url = url;
    request.timeoutMs = requestTimeoutMs;
    // The Prefer header matters for saveProfile(): it turns the insert into an upsert that merges
    // into the row with the same key. It goes out with the other requests too.
    request.headers = {{"apikey", publishableKey().toUtf8()},
                       {"Content-Type", "application/json"},
                       {"Prefer", "resolution=merge-duplicates"}};
    // Sign-in, code and refresh requests pass no token and carry the apikey header alone.
    if (token)
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    // Other methods send the body even when it is an empty object, as signOut() does.
    if (method != QLatin1String("GET"))
        request.body = StrictJson::compact(body);
    return request;
}

// Returns the transport's handle, or 0 if the request could not be built. That failure goes
// through later(), so done does not run before this call returns; later() gets no context there
// because finish already carries the guard.
CloudTransport::Handle ProfileCloud::request(const QString &path, const QString &method, const Query &query,
                                             const QJsonObject &body, const std::optional<QString> &token,
                                             QObject *context, Then<QByteArray> done)
{
    auto finish = guarded(context, std::move(done));
    auto built = buildRequest(path, method, query, body, token);
    if (!built) {
        later(nullptr, [finish, failure = built.failure()] { finish(failure); });
        return 0;
    }
    // The callback needs the handle to leave m_inFlight, but the handle is known only once send()
    // returns, so both share this cell. The order relies on the reply coming after send() has
    // returned; otherwise the insert would follow the removal.
    auto handle = std::make_shared<CloudTransport::Handle>(0);
    *handle = m_transport->send(built.value(), [this, handle, finish](const CloudTransport::Reply &reply) {
        m_inFlight.remove(*handle);
        // No status means that no HTTP answer came. The transport's own text is reported, or the
        // general refusal text if it gave none.
        if (!reply.status) {
            finish(reply.transportError.isEmpty() ? cloudFailure(refusedText)
                                                  : Failure{Failure::Kind::transport, reply.transportError});
            return;
        }
        // Only a 2xx status succeeds; the body of any other reply is not read.
        if (*reply.status < 200 || *reply.status > 299) {
            finish(cloudFailure(refusedText));
            return;
        }
        finish(reply.body);
    });
    m_inFlight.insert(*handle);
    return *handle;
}

// Session and token -------------------------------------------------------------------

std::optional<ProfileCloud::Failure> ProfileCloud::storeSession(const Session &session)
{
    // The store is written first: if that fails, the previous session stays in force and no signal
    // goes out, so m_session does not run ahead of the stored item.
    if (auto error = SecureStore::writeItem(session.toJsonBytes(), sessionAccount))
        return storeFailure(*error);
    m_session = session;
    emit sessionChanged();
    return std::nullopt;
}

std::optional<ProfileCloud::Failure> ProfileCloud::clearSession()
{
    if (m_refresh) {
        // Everyone waiting for the refresh learns that it was cancelled.
        Refresh cancelled = std::move(*m_refresh);
        // Reset before the waiters are told, so a late reply finds no matching refresh and the
        // next token request can start a new one.
        m_refresh.reset();
        // A handle of 0 means there is no sent request to cancel.
        if (cancelled.handle) {
            m_transport->cancel(cancelled.handle);
            m_inFlight.remove(cancelled.handle);
        }
        // Waiters are posted rather than called, since they run callers' code that could come back
        // into this object halfway through. They are told even if the deletion below fails.
        for (auto &waiter : cancelled.waiters)
            later(nullptr, [fn = std::move(waiter)] { fn(Failure{Failure::Kind::transport, cancelledText}); });
    }
    // If the item cannot be deleted, m_session stays as well: the user remains signed in here and
    // the caller gets the store failure.
    if (auto error = SecureStore::deleteItem(sessionAccount))
        return storeFailure(*error);
    m_session.reset();
    emit sessionChanged();
    return std::nullopt;
}

void ProfileCloud::refreshSession(const Session &session, Then<Session> done)
{
    // Sent without a context, because the refresh serves several waiters, each with its own guard.
    const CloudTransport::Handle handle = request(
        QStringLiteral("auth/v1/token"), QStringLiteral("POST"),
        {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}},
        QJsonObject{{QStringLiteral("refresh_token"), session.refresh_token}}, std::nullopt, nullptr,
        [done](Result<QByteArray> reply) {
            if (!reply) {
                done(reply.failure());
                return;
            }
            QString error;
            if (auto fresh = Session::fromJsonBytes(reply.value(), &error))
                done(*fresh);
            else
                done(jsonFailure(error));
        });
    // The caller sets m_refresh before calling this, and the reply comes later, so the handle
    // lands in the right record. clearSession() needs it to cancel the request.
    if (m_refresh)
        m_refresh->handle = handle;
}

// Delivers a usable token in one of three ways: the current one if it lasts long enough, the
// result of a refresh already running, or that of a new refresh. Sharing the refresh keeps
// concurrent callers from sending the same refresh token twice.
void ProfileCloud::validAccessToken(QObject *context, Then<QString> done)
{
    auto finish = guarded(context, std::move(done));
    if (!m_session) {
        later(nullptr, [finish] { finish(cloudFailure(verifyEmailText)); });
        return;
    }
    const double nowUnix = ReferenceTime::toUnix(m_clock.now());
    // A missing expiry counts as 0 and so forces a refresh. With a margin of 60, a token expiring
    // at 1000 would be used up to 939 and refreshed from 940 on.
    if (m_session->expires_at.value_or(0) > nowUnix + tokenMarginSeconds) {
        later(nullptr, [finish, token = m_session->access_token] { finish(token); });
        return;
    }
    if (m_refresh) {
        m_refresh->waiters.push_back(std::move(finish));
        return;
    }

    // The id ties the reply to this refresh; by the time it comes, clearSession() may have dropped
    // the record and another refresh taken its place.
    const quint64 id = m_nextRefresh++;
    m_refresh = Refresh{id, 0, {}};
    m_refresh->waiters.push_back(std::move(finish));
    const QString sent = m_session->refresh_token;
    refreshSession(*m_session, [this, id, sent](Result<Session> result) {
        if (!m_refresh || m_refresh->id != id)
            return;   // cleared meanwhile; its waiters were told
        // A failed refresh leaves the session stored, so a passing connection failure does not
        // sign the user out.
        if (!result) {
            finishRefresh(id, result.failure());
            return;
        }
        // Signed out, signed in again or refreshed otherwise while this one ran: the
        // newer state wins and nobody gets the dropped session's token.
        if (!m_session || m_session->refresh_token != sent) {
            finishRefresh(id, cloudFailure(accountChangedText));
            return;
        }
        // Stored before the waiters hear of it, so the token they get belongs to the session in
        // m_session. If storing fails, they get that failure instead of the new token.
        if (auto failure = storeSession(result.value())) {
            finishRefresh(id, *failure);
            return;
        }
        finishRefresh(id, result.value().access_token);
    });
}

void ProfileCloud::finishRefresh(quint64 id, const Result<QString> &outcome)
{
    if (!m_refresh || m_refresh->id != id)
        return;
    // Waiters are moved out and the record reset before they run: one that calls
    // validAccessToken() again must not join a refresh that is already over.
    auto waiters = std::move(m_refresh->waiters);
    m_refresh.reset();
    for (auto &waiter : waiters)
        waiter(outcome);
}

// Account operations ------------------------------------------------------------------

void ProfileCloud::sendEmailCode(const QString &email, QObject *context, Done done)
{
    // With create_user set, an unknown address gets an account, so one call serves new and
    // returning users. The context goes straight to request(), since no state of this object
    // depends on the reply.
    request(QStringLiteral("auth/v1/otp"), QStringLiteral("POST"), {},
            QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("create_user"), true}}, std::nullopt,
            context, [done](Result<QByteArray> reply) {
                // A Done callback receives nullopt for success and the failure otherwise.
                done(reply ? std::nullopt : std::optional<Failure>(reply.failure()));
            });
}

// Shared by both ways of signing in, whose replies each carry a whole session. Only done is
// guarded by the context, not the request.
void ProfileCloud::signInRequest(const QString &path, const Query &query, const QJsonObject &body, QObject *context,
                                 Done done)
{
    // The session is stored whether or not the caller is still there.
    request(path, QStringLiteral("POST"), query, body, std::nullopt, nullptr,
            [this, done = guarded(context, std::move(done))](Result<QByteArray> reply) {
                if (!reply) {
                    done(reply.failure());
                    return;
                }
                QString error;
                const auto session = Session::fromJsonBytes(reply.value(), &error);
                if (!session) {
                    done(jsonFailure(error));
                    return;
                }
                // If a refresh of an earlier session is still running, this replaces m_session
                // under it; the refresh then sees another refresh token and ends with
                // accountChangedText.
                done(storeSession(*session));
            });
}

void ProfileCloud::verifyEmailCode(const QString &email, const QString &code, QObject *context, Done done)
{
    signInRequest(QStringLiteral("auth/v1/verify"), {},
                  QJsonObject{{QStringLiteral("email"), email},
                              {QStringLiteral("token"), code},
                              {QStringLiteral("type"), QStringLiteral("email")}},
                  context, std::move(done));
}

void ProfileCloud::signIn(const QString &email, const QString &password, QObject *context, Done done)
{
    // Only the address is trimmed: spaces may belong to a password, which is sent as typed.
    signInRequest(QStringLiteral("auth/v1/token"), {{QStringLiteral("grant_type"), QStringLiteral("password")}},
                  QJsonObject{{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}},
                  context, std::move(done));
}

// A local failure outranks the service's, because the session is then still on this device.
// Otherwise the service's failure is passed on although the session is gone, so a caller must not
// take a failure as proof of still being signed in.
void ProfileCloud::endSession(const std::optional<Failure> &serviceFailure, const Done &finish)
{
    // The session goes on this device whatever the service said: a dead refresh token, no
    // connection or a lost reply must not leave a session that can only be replaced.
    if (auto local = clearSession()) {
        finish(local);
        return;
    }
    finish(serviceFailure);
}

void ProfileCloud::signOut(QObject *context, Done done)
{
    auto finish = guarded(context, std::move(done));
    if (!m_session) {
        // Still removes a left-over item.
        later(nullptr, [this, finish] { finish(clearSession()); });
        return;
    }
    // No context is passed, so the sign-out runs to its end even if the caller disappears; only
    // finish is guarded. An expired token is refreshed first, as the logout request needs one.
    validAccessToken(nullptr, [this, finish](Result<QString> token) {
        if (!token) {
            // Without a token no logout request is sent, but the local session still goes.
            endSession(token.failure(), finish);
            return;
        }
        // The local scope ends this session only; the user's sessions on other devices go on.
        request(QStringLiteral("auth/v1/logout"), QStringLiteral("POST"),
                {{QStringLiteral("scope"), QStringLiteral("local")}}, {}, token.value(), nullptr,
                [this, finish](Result<QByteArray> reply) {
                    endSession(reply ? std::nullopt : std::optional<Failure>(reply.failure()), finish);
                });
    });
}

void ProfileCloud::deleteAccount(QObject *context, Done done)
{
    auto finish = guarded(context, std::move(done));
    // Unlike signOut(), a call without a session is a failure, since there is no account to act
    // on.
    if (!m_session) {
        later(nullptr, [finish] { finish(cloudFailure(verifyEmailText)); });
        return;
    }
    validAccessToken(nullptr, [this, finish](Result<QString> token) {
        if (!token) {
            endSession(token.failure(), finish);
            return;
        }
        request(QStringLiteral("functions/v1/delete-account"), QStringLiteral("POST"), {},
                QJsonObject{{QStringLiteral("confirmation"), deletionConfirmation}}, token.value(), nullptr,
                [this, finish](Result<QByteArray> reply) {
                    // The local session ends whether the deletion succeeded or not; a failure is
                    // handed to the caller afterwards.
                    endSession(reply ? std::nullopt : std::optional<Failure>(reply.failure()), finish);
                });
    });
}

// Profile row and city search ---------------------------------------------------------

QJsonObject ProfileCloud::profileRow(const OnboardingProfile &profile, const QString &userID)
{
    // With a place id the place stands for the location, so the typed fields go empty.
    const bool place = profile.googlePlaceID.has_value();
    // The id is the signed-in user's, and the email is not part of the row. Without a place,
    // google_place_id is sent as null instead of being left out, so that the merge clears an id
    // saved earlier.
    return QJsonObject{
        {QStringLiteral("id"), userID},
        {QStringLiteral("first_name"), profile.firstName},
        {QStringLiteral("last_name"), profile.lastName},
        {QStringLiteral("google_place_id"), place ? QJsonValue(*profile.googlePlaceID) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("city"), place ? QString() : profile.city},
        {QStringLiteral("region"), place ? QString() : profile.region},
        {QStringLiteral("country"), place ? QString() : profile.country},
        {QStringLiteral("time_zone"), profile.timeZone},
        {QStringLiteral("focus"), OnboardingProfile::rawValue(profile.focus)},
        {QStringLiteral("rhythm"), profile.rhythm},
        {QStringLiteral("reminder_hour"), profile.reminderHour},
        {QStringLiteral("reminder_minute"), profile.reminderMinute},
        {QStringLiteral("haptics"), profile.haptics},
        {QStringLiteral("onboarding_completed"), profile.completed},
    };
}

// Reads leniently: a column that is missing or of the wrong type keeps the default of a new
// OnboardingProfile instead of failing the fetch. The email comes from the session, as the row has
// none.
OnboardingProfile ProfileCloud::profileFromRow(const QJsonObject &row, const std::optional<QString> &email)
{
    OnboardingProfile p;
    auto text = [&](const char *key, QString &field) {
        if (auto v = rowText(row, key))
            field = *v;
    };
    auto whole = [&](const char *key, qint64 &field) {
        qint64 v = 0;
        // Read into a local first, so a value that is not a whole number leaves the field
        // untouched.
        if (StrictJsonReader::integerValue(row.value(QLatin1String(key)), v))
            field = v;
    };
    text("first_name", p.firstName);
    text("last_name", p.lastName);
    p.email = email.value_or(QString());
    p.googlePlaceID = rowText(row, "google_place_id");
    text("city", p.city);
    text("region", p.region);
    text("country", p.country);
    text("time_zone", p.timeZone);
    // A text that names no known focus becomes Forgotten, while a missing one keeps the default.
    if (auto focus = rowText(row, "focus"))
        p.focus = OnboardingProfile::focusFromRawValue(*focus).value_or(OnboardingProfile::Focus::Forgotten);
    text("rhythm", p.rhythm);
    whole("reminder_hour", p.reminderHour);
    whole("reminder_minute", p.reminderMinute);
    if (const QJsonValue haptics = row.value(QLatin1String("haptics")); haptics.isBool())
        p.haptics = haptics.toBool();
    // A profile from the cloud always resumes the setup at the profile step.
    p.step = 4;
    p.completed = false;
    return p;
}

// Has three outcomes: a failure, a success holding nullopt when there is no usable row, and a
// success holding the profile.
void ProfileCloud::fetchProfile(QObject *context, Then<std::optional<OnboardingProfile>> done)
{
    auto finish = guarded(context, std::move(done));
    validAccessToken(nullptr, [this, finish](Result<QString> token) {
        if (!token) {
            finish(token.failure());
            return;
        }
        // A refresh may have replaced the session: use the one in force now.
        if (!m_session) {
            finish(std::optional<OnboardingProfile>());
            return;
        }
        const Session session = *m_session;
        // "eq." is the REST interface's equality filter, so only the user's own row is asked for.
        // The email is captured along with it, so the profile keeps the address of the account it
        // was fetched for even if the session changes meanwhile.
        request(QStringLiteral("rest/v1/profiles"), QStringLiteral("GET"),
                {{QStringLiteral("id"), QStringLiteral("eq.") + session.user.id},
                 {QStringLiteral("limit"), QStringLiteral("1")}},
                {}, token.value(), nullptr, [finish, email = session.user.email](Result<QByteArray> reply) {
                    if (!reply) {
                        finish(reply.failure());
                        return;
                    }
                    QString parseError;
                    const std::optional<QJsonValue> document = StrictJson::parse(reply.value(), &parseError);
                    if (!document) {
                        finish(jsonFailure(parseError));
                        return;
                    }
                    // toArray() gives an empty array for any other JSON value, so this is fine
                    // before the isArray() test. Readable JSON that is not a filled array of
                    // objects, such as [], counts as "no profile", not as a failure.
                    const QJsonArray rows = document->toArray();
                    const bool allObjects = std::all_of(rows.begin(), rows.end(),
                                                        [](const QJsonValue &v) { return v.isObject(); });
                    if (!document->isArray() || rows.isEmpty() || !allObjects) {
                        finish(std::optional<OnboardingProfile>());
                        return;
                    }
                    finish(std::optional<OnboardingProfile>(profileFromRow(rows.first().toObject(), email)));
                });
    });
}

void ProfileCloud::saveProfile(const OnboardingProfile &profile, QObject *context, Done done)
{
    auto finish = guarded(context, std::move(done));
    validAccessToken(nullptr, [this, finish, profile](Result<QString> token) {
        if (!token) {
            finish(token.failure());
            return;
        }
        // Checked once the token is there, because the account may have changed while waiting. It
        // keeps a profile filled in for one address from being written to another account's row;
        // letter case and outer spaces of the profile's address do not matter.
        if (!m_session || !m_session->user.email
            || m_session->user.email->toLower() != profile.email.trimmed().toLower()) {
            finish(cloudFailure(emailMismatchText));
            return;
        }
        request(QStringLiteral("rest/v1/profiles"), QStringLiteral("POST"), {},
                profileRow(profile, m_session->user.id), token.value(), nullptr,
                [finish](Result<QByteArray> reply) {
                    finish(reply ? std::nullopt : std::optional<Failure>(reply.failure()));
                });
    });
}

// Passes the body on as given and returns the reply's bytes undecoded; PlaceSearchLogic builds the
// one and reads the other.
void ProfileCloud::places(const QJsonObject &body, QObject *context, Then<QByteArray> done)
{
    auto finish = guarded(context, std::move(done));
    validAccessToken(nullptr, [this, finish, body](Result<QString> token) {
        if (!token) {
            finish(token.failure());
            return;
        }
        // finish already takes the Result that request() delivers and carries the caller's guard,
        // so it is passed on directly with a null context.
        request(QStringLiteral("functions/v1/places"), QStringLiteral("POST"), {}, body, token.value(), nullptr,
                finish);
    });
}
