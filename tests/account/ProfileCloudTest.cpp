// The cloud client over a scripted transport: configuration, request building and
// judging, the session in the keychain, the one shared refresh, the account operations
// and the profile row.
#include "CloudTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

using Reply = CloudTransport::Reply;

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// --- configuration ------------------------------------------------------------------

TEST(ProfileCloudConfigurationTest, ConfiguredOnlyWithHttpsKeyAndBooleanFlags)
{
    struct Case {
        const char *name;
        QJsonObject config;
        bool configured;
        bool places;
    } cases[] = {
        {"complete", ScopedCloudConfiguration::configured(), true, true},
        {"places off", ScopedCloudConfiguration::configured("https://c.test", false), true, false},
        {"http", ScopedCloudConfiguration::configured("http://c.test"), false, false},
        {"upper-case scheme", ScopedCloudConfiguration::configured("HTTPS://c.test"), false, false},
        {"other scheme", ScopedCloudConfiguration::configured("ftp://c.test"), false, false},
        {"no host", ScopedCloudConfiguration::configured("https://"), false, false},
        {"not an address", ScopedCloudConfiguration::configured("https://exa mple.test"), false, false},
        {"ready as text", QJsonObject{{"SupabaseURL", "https://c.test"}, {"SupabasePublishableKey", "k"},
                                      {"SupabaseAuthReady", "true"}, {"GooglePlacesEnabled", true}}, false, false},
        {"empty key", QJsonObject{{"SupabaseURL", "https://c.test"}, {"SupabasePublishableKey", ""},
                                  {"SupabaseAuthReady", true}, {"GooglePlacesEnabled", true}}, false, false},
        {"key not text", QJsonObject{{"SupabaseURL", "https://c.test"}, {"SupabasePublishableKey", 7},
                                     {"SupabaseAuthReady", true}}, false, false},
        {"places without ready", QJsonObject{{"SupabaseURL", "https://c.test"}, {"SupabasePublishableKey", "k"},
                                             {"SupabaseAuthReady", false}, {"GooglePlacesEnabled", true}}, false, false},
        {"places missing", QJsonObject{{"SupabaseURL", "https://c.test"}, {"SupabasePublishableKey", "k"},
                                       {"SupabaseAuthReady", true}}, true, false},
        {"empty", QJsonObject(), false, false},
    };
    // The override is built inside the loop so that each row is judged under its own
    // configuration. The row name is streamed because a failed expectation would otherwise not say
    // which configuration broke it.
    for (const Case &c : cases) {
        ScopedCloudConfiguration scoped(c.config);
        EXPECT_EQ(ProfileCloud::isConfigured(), c.configured) << c.name;
        EXPECT_EQ(ProfileCloud::placesEnabled(), c.places) << c.name;
    }
}

// The empty subclass only gives this test a suite name of its own; the fixture state is that of
// CloudTest.
class UnconfiguredCloudTest : public CloudTest {};

TEST_F(UnconfiguredCloudTest, TheBuiltInConfigurationIsEmptyAndEveryRequestSaysSo)
{
    ProfileCloud::setConfigurationOverride(std::nullopt);   // the compiled-in resource
    // The key being present shows that the built-in configuration was found and read, so the two
    // false answers below come from its values and not from a resource that failed to load.
    EXPECT_TRUE(ProfileCloud::configuration().contains("SupabaseURL"));
    EXPECT_FALSE(ProfileCloud::isConfigured());
    EXPECT_FALSE(ProfileCloud::placesEnabled());

    // The client holds a session on purpose. Signed out, several of these calls would fail with
    // verifyEmailText instead, and the test could not tell that the configuration is what stops
    // them.
    ProfileCloud &cloud = signedInClient();
    Outcome code, signIn, save, signOut;
    ValueOutcome<std::optional<OnboardingProfile>> fetch;
    ValueOutcome<QByteArray> places;
    cloud.sendEmailCode("a@b.co", nullptr, code.callback());
    cloud.signIn("a@b.co", "pw", nullptr, signIn.callback());
    cloud.fetchProfile(nullptr, fetch.callback());
    cloud.places({}, nullptr, places.callback());
    OnboardingProfile profile;
    // This is the address of the signed-in account, so the address check in saveProfile cannot be
    // what refuses the save.
    profile.email = "ada@example.com";
    cloud.saveProfile(profile, nullptr, save.callback());
    cloud.signOut(nullptr, signOut.callback());
    settle();
    for (const QString &text : {code.text(), signIn.text(), fetch.text(), places.text(), save.text(), signOut.text()})
        EXPECT_EQ(text, ProfileCloud::notConfiguredText);
    // The refusal has to come before any traffic: with no usable address or key, not even a
    // refresh or a logout may reach the transport.
    EXPECT_TRUE(transport->sent.isEmpty());
    // The sign-out still forgets the session on this device.
    EXPECT_FALSE(cloud.isSignedIn());
}

// --- request building and judging -----------------------------------------------------

TEST(ProfileCloudRequestTest, BuildsAddressHeadersAndBody)
{
    // The base address has a path and a trailing slash. Both have to survive joining as a single
    // slash: /base/ and auth/v1/token give /base/auth/v1/token.
    ScopedCloudConfiguration scoped(ScopedCloudConfiguration::configured("https://c.test/base/"));
    // The second query pair holds characters that change meaning when left raw: & would start
    // another pair, and + is read as a space by form decoding. They must go out as %26 and %2B,
    // and the space in the name as %20.
    auto post = ProfileCloud::buildRequest("auth/v1/token", "POST", {{"grant_type", "refresh_token"}, {"a b", "x+y&z"}},
                                           {}, QStringLiteral("T"));
    ASSERT_TRUE(post);
    EXPECT_EQ(post.value().url.toString(QUrl::FullyEncoded),
              "https://c.test/base/auth/v1/token?grant_type=refresh_token&a%20b=x%2By%26z");
    EXPECT_EQ(post.value().timeoutMs, 20000);
    // Lists compare by position, so this pins the order of the headers as well as their values.
    // Adding or moving a header in buildRequest means changing this list.
    const QList<std::pair<QByteArray, QByteArray>> headers{{"apikey", "pk-test"},
                                                           {"Content-Type", "application/json"},
                                                           {"Prefer", "resolution=merge-duplicates"},
                                                           {"Authorization", "Bearer T"}};
    EXPECT_EQ(post.value().headers, headers);
    // A POST with an empty object still carries a body, the two bytes {}, so the JSON content type
    // is true of what is sent.
    EXPECT_EQ(post.value().body, QByteArray("{}"));

    // The body argument is given on purpose: a GET has to drop it. Without a token the
    // Authorization header is left out altogether rather than sent empty, which leaves three of
    // the four headers above.
    auto get = ProfileCloud::buildRequest("rest/v1/profiles", "GET", {}, {{"ignored", true}}, std::nullopt);
    ASSERT_TRUE(get);
    EXPECT_EQ(get.value().url.toString(), "https://c.test/base/rest/v1/profiles");
    // hasQuery() is also true for an address ending in a bare question mark, so this rules out an
    // empty query being attached.
    EXPECT_FALSE(get.value().url.hasQuery());
    EXPECT_FALSE(get.value().body.has_value());
    EXPECT_EQ(get.value().headers.size(), 3);
}

class ProfileCloudTest : public CloudTest {};

TEST_F(ProfileCloudTest, OnlyA2xxReplySucceedsAndTransportErrorsPassThrough)
{
    // The statuses sit on both sides of the limits: 199 and 301 fail, 200 and 299 pass. The
    // message inside the 401 body is not shown to the user; the fixed refusal text is. A transport
    // error passes its own text through unless that text is empty, in which case the refusal text
    // stands in.
    struct Case {
        Reply reply;
        bool ok;
        QString text;
    } cases[] = {
        {Reply::http(200, "[1]"), true, {}},
        {Reply::http(204), true, {}},
        {Reply::http(299, "x"), true, {}},
        {Reply::http(199, "x"), false, ProfileCloud::refusedText},
        {Reply::http(301, "x"), false, ProfileCloud::refusedText},
        {Reply::http(401, R"({"msg":"bad password"})"), false, ProfileCloud::refusedText},
        {Reply::http(409), false, ProfileCloud::refusedText},
        {Reply::http(500), false, ProfileCloud::refusedText},
        {Reply::failed(""), false, ProfileCloud::refusedText},   // not an HTTP reply
        {Reply::failed("Connection refused"), false, "Connection refused"},
    };
    // One client serves all the rows, so a refused or failed request must also leave it able to
    // send the next one.
    ProfileCloud &cloud = signedInClient();
    for (const Case &c : cases) {
        ValueOutcome<QByteArray> out;
        cloud.places({{"action", "search"}}, nullptr, out.callback());
        // The request has to have reached the transport before a reply can be matched to its path,
        // hence a settle() before the answer and another before the outcome is read.
        settle();
        transport->answer("functions/v1/places", c.reply);
        settle();
        ASSERT_TRUE(out.done);
        // A transport failure has no status, so the message prints -1 for those rows.
        EXPECT_EQ(out.ok(), c.ok) << c.reply.status.value_or(-1);
        // A successful reply is handed over as raw bytes without being parsed: the 299 row
        // succeeds with the body x, which is not JSON.
        if (c.ok)
            EXPECT_EQ(out.result->value(), c.reply.body);
        else
            EXPECT_EQ(out.text(), c.text);
    }
}

// Each operation's endpoint, query, body and whether it acts for the signed-in user.
TEST_F(ProfileCloudTest, EveryEndpointGetsItsRequest)
{
    // Used as the reply to both sign-in operations, which need a well-formed session to succeed.
    // Its tokens differ from the stored R1 and A1.
    const QByteArray session = sessionJson("R2", "A2", nowUnix() + 3600);
    OnboardingProfile profile;
    // The capitals differ from the session's address, so the save below goes through only if
    // addresses are compared without regard to case.
    profile.email = "Ada@Example.com";
    // The rows pin what happens to typed input. sendEmailCode passes the address on with its
    // spaces, signIn trims the address but leaves the spaces in the password, since they may be
    // part of it. The three operations that obtain a session carry no bearer token, even though
    // the client already holds one.
    struct Case {
        const char *name;
        // The operations report different result types; each lambda reduces its own to an Outcome
        // so that one loop can check them all.
        std::function<void(ProfileCloud &, Outcome &)> run;
        QString path;
        QString method;
        QList<std::pair<QString, QString>> query;
        QJsonObject body;   // checked when the method is not GET
        bool authorized;
        QByteArray reply;
    } cases[] = {
        {"code", [](ProfileCloud &c, Outcome &o) { c.sendEmailCode(" Ada@x.co ", nullptr, o.callback()); },
         "/auth/v1/otp", "POST", {}, {{"email", " Ada@x.co "}, {"create_user", true}}, false, {}},
        {"verify", [](ProfileCloud &c, Outcome &o) { c.verifyEmailCode("a@x.co", "123456", nullptr, o.callback()); },
         "/auth/v1/verify", "POST", {}, {{"email", "a@x.co"}, {"token", "123456"}, {"type", "email"}}, false, session},
        {"password", [](ProfileCloud &c, Outcome &o) { c.signIn(" Ada@X.co\n", " p w ", nullptr, o.callback()); },
         "/auth/v1/token", "POST", {{"grant_type", "password"}}, {{"email", "Ada@X.co"}, {"password", " p w "}}, false,
         session},
        {"fetch",
         [](ProfileCloud &c, Outcome &o) {
             // Turns a value result into the optional failure an Outcome takes: success becomes
             // nullopt and the fetched value is dropped.
             c.fetchProfile(nullptr, [&o](auto r) { o.callback()(r ? std::nullopt : std::optional(r.failure())); });
         },
         "/rest/v1/profiles", "GET", {{"id", "eq.U1"}, {"limit", "1"}}, {}, true, "[]"},
        {"save", [profile](ProfileCloud &c, Outcome &o) { c.saveProfile(profile, nullptr, o.callback()); },
         "/rest/v1/profiles", "POST", {}, ProfileCloud::profileRow(profile, "U1"), true, {}},
        {"places",
         [](ProfileCloud &c, Outcome &o) {
             c.places({{"action", "select"}, {"placeId", "P"}}, nullptr,
                      [&o](auto r) { o.callback()(r ? std::nullopt : std::optional(r.failure())); });
         },
         "/functions/v1/places", "POST", {}, {{"action", "select"}, {"placeId", "P"}}, true, "{}"},
        {"sign-out", [](ProfileCloud &c, Outcome &o) { c.signOut(nullptr, o.callback()); }, "/auth/v1/logout", "POST",
         {{"scope", "local"}}, {}, true, {}},
        {"delete", [](ProfileCloud &c, Outcome &o) { c.deleteAccount(nullptr, o.callback()); },
         "/functions/v1/delete-account", "POST", {}, {{"confirmation", "DELETE"}}, true, {}},
    };
    // Each row needs a fresh start, because the sign-in rows replace the stored session and the
    // sign-out and delete rows remove it. The item must be put before the client is built, as the
    // client reads the keychain when it is constructed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        transport->sent.clear();
        sandbox.keychain().put(ProfileCloud::sessionAccount, sessionJson("R1", "A1", nowUnix() + 3600));
        ProfileCloud cloud(transport, clock);
        Outcome out;
        c.run(cloud, out);
        settle();
        // The stored token has an hour left, so no refresh comes first and the single request is
        // the operation's own. The assertion also guards last(), which needs at least one entry.
        ASSERT_EQ(transport->sent.size(), 1);
        const auto &sent = transport->last();
        EXPECT_EQ(sent.path(), c.path);
        EXPECT_EQ(QString::fromLatin1(sent.request.method), c.method);
        // Names and values are compared decoded, so a row can state eq.U1 plainly. The order of
        // the pairs still counts.
        QList<std::pair<QString, QString>> query;
        for (const auto &[name, value] : QUrlQuery(sent.request.url).queryItems(QUrl::FullyDecoded))
            query.append({name, value});
        EXPECT_EQ(query, c.query);
        if (c.method == "GET")
            EXPECT_FALSE(sent.request.body.has_value());
        else
            EXPECT_EQ(sent.json(), c.body);
        EXPECT_EQ(sent.header("apikey"), "pk-test");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_EQ(sent.header("Prefer"), "resolution=merge-duplicates");
        EXPECT_EQ(sent.hasHeader("Authorization"), c.authorized);
        if (c.authorized)
            EXPECT_EQ(sent.header("Authorization"), "Bearer A1");
        // No path is needed to pick the request, as the assertion above has established that just
        // one was sent.
        transport->answer({}, Reply::http(200, c.reply));
        settle();
        EXPECT_TRUE(out.done);
        EXPECT_EQ(out.text(), QString());
    }
}

// --- session and token ----------------------------------------------------------------

TEST_F(ProfileCloudTest, StartReadsTheStoredSessionAndIgnoresABrokenOne)
{
    // Unreadable data means starting signed out, not failing. The item is left in place: reading
    // must not destroy what it could not understand.
    sandbox.keychain().put(ProfileCloud::sessionAccount, "{not json");
    ProfileCloud broken(transport, clock);
    EXPECT_FALSE(broken.isSignedIn());
    EXPECT_EQ(sandbox.keychain().item(ProfileCloud::sessionAccount), QByteArray("{not json"));

    // Neither an expiry nor an address is required for a stored session to load. Without an expiry
    // the token simply counts as due for refresh, and without an address email() is empty.
    sandbox.keychain().put(ProfileCloud::sessionAccount, sessionJson("R1", "A1", std::nullopt, "U1", std::nullopt));
    ProfileCloud stored(transport, clock);
    ASSERT_TRUE(stored.isSignedIn());
    EXPECT_EQ(stored.session()->refresh_token, "R1");
    EXPECT_FALSE(stored.email().has_value());

    // The item stored above is still valid here; only reading it fails. The client then starts
    // signed out just as it does for broken data.
    sandbox.keychain().failNext(InMemoryKeychain::Op::read);
    ProfileCloud unreadable(transport, clock);
    EXPECT_FALSE(unreadable.isSignedIn());
}

TEST_F(ProfileCloudTest, ATokenIsRefreshedWithinSixtySecondsOfExpiryOrWithoutOne)
{
    // The limit is inclusive: with 61 seconds left the token A1 is used as it is, with exactly 60
    // it is refreshed. A session without an expiry is treated like one that has run out, since
    // nothing shows that its token still works.
    struct Case {
        std::optional<double> expiresIn;
        bool refreshes;
    } cases[] = {{61.0, false}, {60.0, true}, {-5.0, true}, {std::nullopt, true}};
    for (const Case &c : cases) {
        transport->sent.clear();
        const auto expiresAt = c.expiresIn ? std::optional<double>(nowUnix() + *c.expiresIn) : std::nullopt;
        sandbox.keychain().put(ProfileCloud::sessionAccount, sessionJson("R1", "A1", expiresAt));
        ProfileCloud cloud(transport, clock);
        ValueOutcome<QString> token;
        cloud.validAccessToken(nullptr, token.callback());
        settle();
        EXPECT_EQ(transport->count("auth/v1/token"), c.refreshes ? 1 : 0) << c.expiresIn.value_or(-1);
        // The refreshing rows are never answered, so they have no token to look at; reading their
        // result here would dereference an empty value.
        if (!c.refreshes)
            EXPECT_EQ(token.result->value(), "A1");
    }
}

TEST_F(ProfileCloudTest, ConcurrentCallersShareOneRefresh)
{
    // Ten seconds left is inside the sixty-second margin, so each of the three calls below needs a
    // new token first.
    ProfileCloud &cloud = signedInClient(10.0);
    QSignalSpy changes(&cloud, &ProfileCloud::sessionChanged);
    ValueOutcome<QByteArray> a, b, c;
    cloud.places({{"n", 1}}, nullptr, a.callback());
    cloud.places({{"n", 2}}, nullptr, b.callback());
    // Only the failure is carried over. The fetched profile does not matter here, as the test is
    // about which requests are sent and with which token.
    cloud.fetchProfile(nullptr, [&c](auto r) { c.callback()(r ? ProfileCloud::Result<QByteArray>(QByteArray()) : r.failure()); });
    settle();
    ASSERT_EQ(transport->sent.size(), 1);
    // This reference is read before the refresh is answered. The waiting requests are appended to
    // sent after that and could move the entry it refers to.
    const auto &refresh = transport->last();
    EXPECT_EQ(refresh.path(), "/auth/v1/token");
    EXPECT_EQ(refresh.query("grant_type"), "refresh_token");
    EXPECT_EQ(refresh.json(), QJsonObject({{"refresh_token", "R1"}}));
    // The refresh token in the body is the only credential; the access token about to expire must
    // not be sent along.
    EXPECT_FALSE(refresh.hasHeader("Authorization"));

    transport->answer("auth/v1/token", Reply::http(200, sessionJson("R2", "A2", nowUnix() + 3600)));
    settle();
    EXPECT_EQ(transport->count("auth/v1/token"), 1);
    // One refresh plus the three operations that waited for it. Entry 0 is the refresh, which has
    // no bearer token, so the loop starts at 1.
    ASSERT_EQ(transport->sent.size(), 4);
    for (qsizetype i = 1; i < 4; ++i)
        EXPECT_EQ(transport->sent[i].header("Authorization"), "Bearer A2");
    EXPECT_EQ(storedSession()->refresh_token, "R2");
    EXPECT_EQ(cloud.session()->access_token, "A2");
    // Three callers waited, but the session changed once, so listeners hear of it once.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ProfileCloudTest, AFailedRefreshFailsEveryWaiterAndKeepsTheSession)
{
    ProfileCloud &cloud = signedInClient(std::nullopt);
    ValueOutcome<QString> first, second;
    cloud.validAccessToken(nullptr, first.callback());
    cloud.validAccessToken(nullptr, second.callback());
    settle();
    // This one reply has to settle both waiters. If the second call had started a refresh of its
    // own, the total of two at the end of the test would be exceeded.
    transport->answer("auth/v1/token", Reply::http(400));
    settle();
    EXPECT_EQ(first.text(), ProfileCloud::refusedText);
    EXPECT_EQ(second.text(), ProfileCloud::refusedText);
    // A refused refresh does not sign the user out. The session goes only through sign-out,
    // deletion or clearSession().
    EXPECT_EQ(cloud.session()->refresh_token, "R1");

    // A reply that is not a session fails with the reader's reason; the next call refreshes anew.
    ValueOutcome<QString> third;
    cloud.validAccessToken(nullptr, third.callback());
    settle();
    transport->answer("auth/v1/token", Reply::http(200, R"({"access_token":"A9"})"));
    settle();
    EXPECT_EQ(third.result->failure().kind, ProfileCloud::Failure::Kind::json);
    EXPECT_EQ(transport->count("auth/v1/token"), 2);
}

// The danger is a late refresh reply overwriting a newer sign-in. Were it stored, the user would
// be switched back to the account they had just left.
TEST_F(ProfileCloudTest, ASignInDuringARefreshWinsOverIt)
{
    ProfileCloud &cloud = signedInClient(std::nullopt);
    ValueOutcome<QByteArray> search;
    Outcome signIn;
    cloud.places({}, nullptr, search.callback());
    settle();
    cloud.signIn("bo@example.com", "pw", nullptr, signIn.callback());
    settle();
    // The indexes matter below: 0 is the refresh for the first account, 1 the sign-in for the
    // second. They are answered in reverse order, by index because both go to the same path.
    ASSERT_EQ(transport->sent.size(), 2);
    ASSERT_EQ(transport->sent[0].query("grant_type"), "refresh_token");
    transport->answerAt(1, Reply::http(200, sessionJson("R-bo", "A-bo", nowUnix() + 3600, "U2")));
    settle();
    EXPECT_EQ(signIn.failure, std::nullopt);
    transport->answerAt(0, Reply::http(200, sessionJson("R-ada", "A-ada", nowUnix() + 3600, "U1")));
    settle();
    // The search was started for the first account. It must fail rather than run with the token of
    // the second, and the count of zero below confirms that it was never sent.
    EXPECT_EQ(search.text(), ProfileCloud::accountChangedText);
    EXPECT_EQ(cloud.session()->refresh_token, "R-bo");
    EXPECT_EQ(storedSession()->refresh_token, "R-bo");
    EXPECT_EQ(transport->count("functions/v1/places"), 0);
}

TEST_F(ProfileCloudTest, ClearingTheSessionCancelsARunningRefresh)
{
    ProfileCloud &cloud = signedInClient(std::nullopt);
    ValueOutcome<QString> token;
    cloud.validAccessToken(nullptr, token.callback());
    settle();
    // The refresh has to be still unanswered at this point; otherwise there would be nothing to
    // cancel.
    ASSERT_EQ(transport->heldCount(), 1);
    EXPECT_EQ(cloud.clearSession(), std::nullopt);
    settle();
    EXPECT_TRUE(transport->last().cancelled);
    // Cancelling still calls back. A waiter that heard nothing would leave its caller waiting for
    // good.
    EXPECT_EQ(token.text(), ProfileCloud::cancelledText);
    EXPECT_FALSE(cloud.isSignedIn());
    EXPECT_FALSE(sandbox.keychain().item(ProfileCloud::sessionAccount).has_value());
}

// --- account operations ---------------------------------------------------------------

TEST_F(ProfileCloudTest, SignInStoresThePublishedSessionAndSignOutClearsIt)
{
    ProfileCloud &cloud = client();
    QSignalSpy changes(&cloud, &ProfileCloud::sessionChanged);
    Outcome signIn;
    cloud.signIn("ada@example.com", "pw", nullptr, signIn.callback());
    settle();
    // The reply has more fields than a session keeps: token_type and role are absent from the
    // expected value below. The address keeps its capitals, which are ignored only when addresses
    // are compared.
    const QByteArray reply = R"({"access_token":"A1","refresh_token":"R1","expires_at":1900000000,"token_type":"bearer",)"
                             R"("user":{"id":"U1","email":"Ada@Example.com","role":"authenticated"}})";
    transport->answer("auth/v1/token", Reply::http(200, reply));
    settle();
    ASSERT_TRUE(signIn.done);
    EXPECT_EQ(signIn.failure, std::nullopt);
    EXPECT_TRUE(cloud.isSignedIn());
    EXPECT_EQ(cloud.email(), QString("Ada@Example.com"));
    const ProfileCloud::Session expected{"A1", "R1", 1900000000.0, {"U1", "Ada@Example.com"}};
    EXPECT_EQ(storedSession(), expected);
    EXPECT_EQ(changes.count(), 1);

    // Signing in again replaces the session without signing the old one out.
    Outcome again;
    cloud.verifyEmailCode("bo@example.com", "1", nullptr, again.callback());
    settle();
    transport->answer("auth/v1/verify", Reply::http(200, sessionJson("R2", "A2", 1900000000.0, "U2", "bo@example.com")));
    settle();
    EXPECT_EQ(storedSession()->user.id, "U2");
    // Signing out the replaced session would cost a request that could fail; it is just dropped
    // from this device.
    EXPECT_EQ(transport->count("auth/v1/logout"), 0);

    // The stored expiry is 1900000000, so at this time the token has 100000000 seconds left and
    // the sign-out uses A2 directly. Close to or past the expiry a refresh would come first and
    // the logout would not be there to answer.
    clock.setNow(ReferenceTime::fromUnix(1800000000.0));
    Outcome signOut;
    cloud.signOut(nullptr, signOut.callback());
    settle();
    EXPECT_EQ(transport->last().header("Authorization"), "Bearer A2");
    transport->answer("auth/v1/logout", Reply::http(204));
    settle();
    EXPECT_EQ(signOut.failure, std::nullopt);
    EXPECT_FALSE(cloud.isSignedIn());
    EXPECT_FALSE(sandbox.keychain().item(ProfileCloud::sessionAccount).has_value());
    // One for the sign-in, one for the replacement by the second account, one for the sign-out.
    EXPECT_EQ(changes.count(), 3);
}

// A session is stored before it is published: when the keychain refuses it, the client must not
// appear signed in with a session that would be lost at the next start.
TEST_F(ProfileCloudTest, SignInFailuresLeaveTheStateAsItWas)
{
    ProfileCloud &cloud = client();
    struct Case {
        const char *name;
        Reply reply;
        bool keychainFails;
        ProfileCloud::Failure::Kind kind;
    } cases[] = {
        {"refused", Reply::http(400, R"({"error":"invalid_grant"})"), false, ProfileCloud::Failure::Kind::cloud},
        {"no access token", Reply::http(200, R"({"refresh_token":"R","user":{"id":"U"}})"), false,
         ProfileCloud::Failure::Kind::json},
        {"no user", Reply::http(200, R"({"access_token":"A","refresh_token":"R"})"), false,
         ProfileCloud::Failure::Kind::json},
        {"keychain", Reply::http(200, sessionJson("R", "A", 1.0)), true, ProfileCloud::Failure::Kind::store},
    };
    for (const Case &c : cases) {
        // Writing may go through an update or an add, depending on whether an item exists, so both
        // have to fail. They are set on each row, so a row with false also switches the fault off.
        sandbox.keychain().setFailing(InMemoryKeychain::Op::update, c.keychainFails);
        sandbox.keychain().setFailing(InMemoryKeychain::Op::add, c.keychainFails);
        Outcome out;
        cloud.verifyEmailCode("a@b.co", "1", nullptr, out.callback());
        settle();
        transport->answer("auth/v1/verify", c.reply);
        settle();
        ASSERT_TRUE(out.failure) << c.name;
        EXPECT_EQ(out.failure->kind, c.kind) << c.name;
        EXPECT_FALSE(cloud.isSignedIn()) << c.name;
    }
    EXPECT_EQ(sandbox.keychain().size(), 0);
}

TEST_F(ProfileCloudTest, SignOutAndDeletionForgetTheSessionWhateverTheServiceSays)
{
    // The service's failure is reported, and the session is gone from this device all the same.
    struct Case {
        const char *name;
        bool deletion;
        std::optional<double> expiresIn;   // none: a refresh comes first
        const char *path;   // the request that fails
        Reply reply;
        QString text;
    };
    const QList<Case> cases = {
        {"sign-out offline", false, 3600.0, "auth/v1/logout", Reply::failed("Network unreachable"),
         "Network unreachable"},
        {"sign-out refused", false, 3600.0, "auth/v1/logout", Reply::http(401), ProfileCloud::refusedText},
        {"sign-out, dead refresh token", false, std::nullopt, "auth/v1/token", Reply::http(400),
         ProfileCloud::refusedText},
        {"deletion refused", true, 3600.0, "functions/v1/delete-account", Reply::http(403), ProfileCloud::refusedText},
        {"deletion reply lost", true, 3600.0, "functions/v1/delete-account", Reply::failed("Connection closed"),
         "Connection closed"},
        {"deletion, dead refresh token", true, std::nullopt, "auth/v1/token", Reply::http(400),
         ProfileCloud::refusedText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the session back, as the row before has removed it. Where there is no expiry, the
        // operation has to refresh first, and the reply that fails is the one to the refresh.
        sandbox.keychain().put(
            ProfileCloud::sessionAccount,
            sessionJson("R1", "A1", c.expiresIn ? std::optional<double>(nowUnix() + *c.expiresIn) : std::nullopt));
        ProfileCloud cloud(transport, clock);
        // This holds for the rows without an expiry too: being signed in means having a session,
        // not having a token that is still valid.
        ASSERT_TRUE(cloud.isSignedIn());
        Outcome out;
        if (c.deletion)
            cloud.deleteAccount(nullptr, out.callback());
        else
            cloud.signOut(nullptr, out.callback());
        settle();
        // With a dead refresh token the operation ends here, before its own request, yet still
        // reports the refusal and forgets the session. Otherwise a user whose session had died
        // could never sign out.
        transport->answer(c.path, c.reply);
        settle();
        ASSERT_TRUE(out.done);
        EXPECT_EQ(out.text(), c.text);
        EXPECT_FALSE(cloud.isSignedIn());
        EXPECT_FALSE(sandbox.keychain().item(ProfileCloud::sessionAccount).has_value());
    }
}

// The memory and the keychain must agree. If the item cannot be removed, the client stays signed
// in, because a restart would read the same session back anyway.
TEST_F(ProfileCloudTest, ASessionThatCannotBeForgottenStays)
{
    ProfileCloud &cloud = signedInClient();
    sandbox.keychain().setFailing(InMemoryKeychain::Op::remove);
    Outcome out;
    cloud.signOut(nullptr, out.callback());
    settle();
    transport->answer("auth/v1/logout", Reply::failed("Network unreachable"));
    settle();
    ASSERT_TRUE(out.failure);
    // Two things failed, the request and the removal. The keychain failure is the one reported,
    // since it explains why the user is still signed in.
    EXPECT_EQ(out.failure->kind, ProfileCloud::Failure::Kind::store);
    EXPECT_TRUE(cloud.isSignedIn());
    EXPECT_TRUE(storedSession().has_value());
}

TEST_F(ProfileCloudTest, SignedOutOperations)
{
    // A left-over unreadable item: the client starts signed out, sign-out still removes it.
    sandbox.keychain().put(ProfileCloud::sessionAccount, "garbage");
    ProfileCloud &cloud = client();
    Outcome signOut, deletion, save;
    ValueOutcome<std::optional<OnboardingProfile>> fetch;
    cloud.signOut(nullptr, signOut.callback());
    cloud.deleteAccount(nullptr, deletion.callback());
    // The default profile has no address either, but the missing session is checked first: the
    // answer asks for verification instead of reporting a mismatch.
    cloud.saveProfile(OnboardingProfile(), nullptr, save.callback());
    cloud.fetchProfile(nullptr, fetch.callback());
    settle();
    EXPECT_TRUE(signOut.done);
    // Signing out while signed out is a success, not an error, and needs no request.
    EXPECT_EQ(signOut.failure, std::nullopt);
    EXPECT_FALSE(sandbox.keychain().item(ProfileCloud::sessionAccount).has_value());
    EXPECT_EQ(deletion.text(), ProfileCloud::verifyEmailText);
    EXPECT_EQ(save.text(), ProfileCloud::verifyEmailText);
    EXPECT_EQ(fetch.text(), ProfileCloud::verifyEmailText);
    EXPECT_TRUE(transport->sent.isEmpty());
}

TEST_F(ProfileCloudTest, SignOutWithAnExpiredSessionRefreshesFirst)
{
    // The token ran out 100 seconds ago, and the logout needs a working one to be accepted.
    ProfileCloud &cloud = signedInClient(-100.0);
    Outcome out;
    cloud.signOut(nullptr, out.callback());
    settle();
    transport->answer("auth/v1/token", Reply::http(200, sessionJson("R2", "A2", nowUnix() + 3600)));
    settle();
    ASSERT_EQ(transport->count("auth/v1/logout"), 1);
    // The logout has to carry the token just obtained; the expired A1 would be refused.
    EXPECT_EQ(transport->last().header("Authorization"), "Bearer A2");
    transport->answer("auth/v1/logout", Reply::http(200));
    settle();
    EXPECT_EQ(out.failure, std::nullopt);
    EXPECT_FALSE(cloud.isSignedIn());
}

TEST_F(ProfileCloudTest, ACallbackWhoseContextIsGoneDoesNotRun)
{
    ProfileCloud &cloud = client();
    // The context is destroyed while the request is under way, as when a page is closed during a
    // sign-in. The callback may refer to things that went with it, so it must not run.
    auto context = std::make_unique<QObject>();
    bool ran = false;
    cloud.signIn("a@b.co", "pw", context.get(), [&ran](auto) { ran = true; });
    settle();
    context.reset();
    transport->answer("auth/v1/token", Reply::http(200, sessionJson("R", "A", 1.0)));
    settle();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(cloud.isSignedIn());   // the session is stored all the same
}

// --- profile row and city search ------------------------------------------------------

TEST(ProfileRowTest, ARowMapsOntoTheDefaultsColumnByColumn)
{
    // Each lambda sets only the fields that the row may change. Text keeps its spaces, as in "
    // ARA". Null, an unknown focus such as "Plans", the text "7" and the fraction 1.5 leave the
    // defaults alone. The row's own email and onboarding_completed have no effect.
    struct Case {
        const char *row;
        std::function<void(OnboardingProfile &)> expect;
    } cases[] = {
        {R"({"first_name":"Ada","last_name":"L","google_place_id":null,"city":"Lyon","region":" ARA","country":"FR"})",
         [](OnboardingProfile &p) {
             p.firstName = "Ada", p.lastName = "L", p.city = "Lyon", p.region = " ARA", p.country = "FR";
         }},
        {R"({"google_place_id":"P1","time_zone":"Asia/Tokyo","rhythm":"Evening","haptics":false})",
         [](OnboardingProfile &p) {
             p.googlePlaceID = "P1", p.timeZone = "Asia/Tokyo", p.rhythm = "Evening", p.haptics = false;
         }},
        {R"({"focus":"timely","reminder_hour":7,"reminder_minute":45})",
         [](OnboardingProfile &p) { p.focus = OnboardingProfile::Focus::Timely, p.reminderHour = 7, p.reminderMinute = 45; }},
        {R"({"focus":"Plans","reminder_hour":"7","reminder_minute":1.5})", [](OnboardingProfile &) {}},
        {R"({"focus":3,"first_name":5,"haptics":"no","time_zone":null})", [](OnboardingProfile &) {}},
        {R"({"onboarding_completed":true,"email":"row@x.co"})", [](OnboardingProfile &) {}},
    };
    for (const Case &c : cases) {
        OnboardingProfile expected;
        // Set for all rows because profileFromRow sets them whatever the columns say: the step is
        // fixed, and the address comes from the account passed in.
        expected.step = 4;
        expected.email = "acct@x.co";
        c.expect(expected);
        const OnboardingProfile got =
            ProfileCloud::profileFromRow(QJsonDocument::fromJson(c.row).object(), QStringLiteral("acct@x.co"));
        EXPECT_EQ(got, expected) << c.row;
    }
    EXPECT_EQ(ProfileCloud::profileFromRow({}, std::nullopt).email, "");
}

TEST_F(ProfileCloudTest, FetchTakesTheFirstRowOrNoneAndFailsOnNonJson)
{
    // Valid JSON of the wrong shape counts as no profile, be it an object at the top or an array
    // whose first element is not an object. Only text that is not JSON at all, the empty body
    // included, is a failure, so a caller can tell a new user from a broken reply.
    struct Case {
        QByteArray body;
        bool ok;
        std::optional<QString> firstName;   // none: no profile
    } cases[] = {
        {"[]", true, std::nullopt},
        {R"({"first_name":"Ada"})", true, std::nullopt},
        {R"(["x"])", true, std::nullopt},
        {R"([{"first_name":"Ada"},{"first_name":"Bo"}])", true, QString("Ada")},
        {"<html>", false, std::nullopt},
        {"", false, std::nullopt},
    };
    ProfileCloud &cloud = signedInClient();
    for (const Case &c : cases) {
        ValueOutcome<std::optional<OnboardingProfile>> out;
        cloud.fetchProfile(nullptr, out.callback());
        settle();
        transport->answer("rest/v1/profiles", Reply::http(200, c.body));
        settle();
        ASSERT_TRUE(out.done) << c.body.constData();
        ASSERT_EQ(out.ok(), c.ok) << c.body.constData();
        if (!c.ok) {
            EXPECT_EQ(out.result->failure().kind, ProfileCloud::Failure::Kind::json);
            // A failed result holds no profile, so the checks below must not be reached.
            continue;
        }
        const auto &profile = out.result->value();
        ASSERT_EQ(profile.has_value(), c.firstName.has_value()) << c.body.constData();
        if (profile) {
            EXPECT_EQ(profile->firstName, *c.firstName);
            // The row has no address column; this one comes from the session.
            EXPECT_EQ(profile->email, "ada@example.com");
            EXPECT_EQ(profile->step, 4);
        }
    }
}

TEST_F(ProfileCloudTest, SaveChecksTheAccountAddressAndWritesTheRow)
{
    // Outer white space and case are ignored, so the second row passes, but a different ending
    // does not. The check keeps a profile filled in for one address from being written to another
    // account.
    struct Case {
        QString email;
        bool sends;
    } cases[] = {{"ada@example.com", true}, {"  ADA@Example.COM\n", true}, {"ada@example.org", false}, {"", false}};
    ProfileCloud &cloud = signedInClient();
    for (const Case &c : cases) {
        transport->sent.clear();
        OnboardingProfile profile;
        profile.email = c.email;
        Outcome out;
        cloud.saveProfile(profile, nullptr, out.callback());
        settle();
        EXPECT_EQ(transport->sent.size(), c.sends ? 1 : 0) << c.email.toStdString();
        // A refused save has sent nothing, so there is no request to answer.
        if (c.sends)
            transport->answer("rest/v1/profiles", Reply::http(201));
        settle();
        EXPECT_EQ(out.text(), c.sends ? QString() : ProfileCloud::emailMismatchText) << c.email.toStdString();
    }

    // A profile with both a place ID and typed city details. The ID wins: the row carries P1 and
    // blanks the three text columns. Once the ID is reset, the typed values are written instead.
    OnboardingProfile placed;
    placed.firstName = "Ada";
    placed.googlePlaceID = "P1";
    placed.city = "Lyon";
    placed.region = "ARA";
    placed.country = "FR";
    placed.completed = true;
    const QJsonObject row = ProfileCloud::profileRow(placed, "U1");
    // A count next to the single checks catches a column added or lost by accident.
    EXPECT_EQ(row.size(), 14);
    EXPECT_EQ(row["id"], "U1");
    EXPECT_EQ(row["google_place_id"], "P1");
    EXPECT_EQ(row["city"], "");
    EXPECT_EQ(row["region"], "");
    EXPECT_EQ(row["country"], "");
    EXPECT_EQ(row["onboarding_completed"], true);
    EXPECT_FALSE(row.contains("email") || row.contains("step"));
    placed.googlePlaceID.reset();
    const QJsonObject typed = ProfileCloud::profileRow(placed, "U1");
    // The column is present and null, not left out. The rows are sent with merge-duplicates, where
    // a missing column would leave an earlier place ID standing.
    EXPECT_TRUE(typed["google_place_id"].isNull());
    EXPECT_EQ(typed["city"], "Lyon");
}

// The profile's address is empty and the session has none. Two missing addresses must not count as
// a match, or a profile could be saved without the account ever being checked.
TEST_F(ProfileCloudTest, SaveWithASessionWithoutAnAddressIsRefused)
{
    ProfileCloud &cloud = signedInClient(3600.0, std::nullopt);
    Outcome out;
    cloud.saveProfile(OnboardingProfile(), nullptr, out.callback());
    settle();
    EXPECT_EQ(out.text(), ProfileCloud::emailMismatchText);
    EXPECT_TRUE(transport->sent.isEmpty());
}

} // namespace
