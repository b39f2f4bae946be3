// The city search's decisions on a virtual clock: the pause before a search, dropped
// late replies, result decoding, the availability notice and the choice of a place.
#include "CloudTestSupport.h"

#include "account/PlaceSearchLogic.h"

namespace {

using Reply = CloudTransport::Reply;

class PlaceSearchLogicTest : public CloudTest {
protected:
    // A fixed zone, so that a test can tell whether choosing a place leaves it alone.
    PlaceSearchLogicTest() { profile.timeZone = "Europe/Paris"; }

    // Reads and writes the fixture's profile. The owner is an object whose life stands for that of
    // the profile; a choice may still be written after the search itself is gone.
    PlaceSearchLogic::Binding binding(QObject *owner = nullptr)
    {
        return {[this] { return profile; }, [this](const OnboardingProfile &p) { profile = p; }, owner};
    }
    // Built on first use, so a test can fill in the profile beforehand. The session is stored
    // before the logic is created, as a signed-out search sends nothing.
    PlaceSearchLogic &search()
    {
        if (!m_search) {
            signedInClient();
            m_search = std::make_unique<PlaceSearchLogic>(binding(), client(), clock);
            m_search->appear();
        }
        return *m_search;
    }
    // Types text one character at a time, `gapMs` apart.
    void type(PlaceSearchLogic &s, const QString &text, qint64 gapMs)
    {
        // Passes growing prefixes, as a text field would: "L", "Ly" and so on. Time also advances
        // after the last one, which counts towards the pause.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            s.setQuery(text.left(i));
            clock.advance(gapMs);
            settle();
        }
    }
    qsizetype searches() const { return transport->count("functions/v1/places"); }

    OnboardingProfile profile;
    std::unique_ptr<PlaceSearchLogic> m_search;
};

TEST_F(PlaceSearchLogicTest, OneSearchAfterTheUserStopsTyping)
{
    PlaceSearchLogic &s = search();
    // Each key restarts the pause, so gaps of 349 ms send nothing. 349 ms have then passed since
    // the final letter, and the one millisecond below completes the 350.
    type(s, "Lyons", 349);
    EXPECT_EQ(searches(), 0);
    clock.advance(1);
    settle();
    ASSERT_EQ(searches(), 1);
    const QJsonObject body = transport->last().json();
    EXPECT_EQ(body["action"], "search");
    EXPECT_EQ(body["query"], "Lyons");
    EXPECT_EQ(body["sessionToken"], s.sessionToken());
    EXPECT_EQ(s.sessionToken().size(), 36);
}

// At least three characters are needed, counted after trimming and as a reader sees them. The flag
// is two code points but one character, so flag and "L" make two and flag and "Ly" make three.
// Trimming serves the count alone; the query is sent with its blanks.
TEST_F(PlaceSearchLogicTest, ShortQueriesSendNothingAndLongOnesGoUntrimmed)
{
    struct Case {
        QString query;
        bool sends;
    } cases[] = {{"Ly", false}, {"  Ly  ", false}, {"\U0001F1EB\U0001F1F7L", false}, {"\U0001F1EB\U0001F1F7Ly", true}, {"  Lisbon ", true}};
    PlaceSearchLogic &s = search();
    for (const Case &c : cases) {
        // Starts the count afresh, so the expected number is that of this case.
        transport->sent.clear();
        s.setQuery(c.query);
        clock.advance(400);
        settle();
        EXPECT_EQ(searches(), c.sends ? 1 : 0) << c.query.toStdString();
        if (c.sends) {
            EXPECT_EQ(transport->last().json()["query"], c.query);
            transport->answer("functions/v1/places", Reply::http(200, R"([{"id":"1","label":"X"}])"));
            settle();
            EXPECT_EQ(s.results().size(), 1);
        }
    }
    // Falling below the minimum clears the results at once, with neither a pause nor a reply.
    s.setQuery("Ly");
    EXPECT_TRUE(s.results().isEmpty());
    EXPECT_TRUE(s.status().isEmpty());
}

TEST_F(PlaceSearchLogicTest, AReplyForAnOlderQueryIsDropped)
{
    PlaceSearchLogic &s = search();
    s.setQuery("Lyon");
    clock.advance(350);
    settle();
    s.setQuery("Lyons");
    clock.advance(350);
    settle();
    ASSERT_EQ(searches(), 2);
    // The newer search, at index 1, is answered first and the older one after it. A logic that
    // took whatever came last would end up with "Lyon, France". The extra key shows that unknown
    // fields are tolerated.
    transport->answerAt(1, Reply::http(200, R"([{"id":"new","label":"Lyons, CO, USA","extra":1}])"));
    transport->answerAt(0, Reply::http(200, R"([{"id":"old","label":"Lyon, France"}])"));
    settle();
    ASSERT_EQ(s.results().size(), 1);
    EXPECT_EQ(s.results()[0], (PlaceSuggestion{"new", "Lyons, CO, USA"}));
    EXPECT_TRUE(s.showsAttribution());
}

TEST_F(PlaceSearchLogicTest, RepliesThatAreEmptyBrokenOrRefusedShowAStatus)
{
    // The last three are 200 replies of the wrong shape: a numeric id, an object instead of an
    // array, and a missing label. They count as failures and not as an empty result.
    struct Case {
        Reply reply;
        QString status;   // empty: checked to be non-empty only
    } cases[] = {
        {Reply::http(200, "[]"), PlaceSearchLogic::noResultsText},
        {Reply::http(500), ProfileCloud::refusedText},
        {Reply::http(200, R"([{"id":1,"label":"X"}])"), {}},
        {Reply::http(200, R"({"id":"1","label":"X"})"), {}},
        {Reply::http(200, R"([{"id":"1"}])"), {}},
    };
    PlaceSearchLogic &s = search();
    int n = 0;
    for (const Case &c : cases) {
        // A changed number makes each query new, so a search goes out for each case.
        s.setQuery(QStringLiteral("Paris %1").arg(++n));
        clock.advance(350);
        settle();
        transport->answer("functions/v1/places", c.reply);
        settle();
        EXPECT_TRUE(s.results().isEmpty()) << n;
        if (c.status.isEmpty())
            EXPECT_FALSE(s.status().isEmpty()) << n;
        else
            EXPECT_EQ(s.status(), c.status) << n;
        EXPECT_FALSE(s.showsAttribution()) << n;
    }
}

TEST_F(PlaceSearchLogicTest, ChoosingAPlaceWritesTheProfileAndStartsANewSession)
{
    // Set before the search is created, so that the choice below has an address to clear.
    profile.city = "Lyon";
    profile.region = "ARA";
    profile.country = "FR";
    PlaceSearchLogic &s = search();
    EXPECT_FALSE(s.showsChosenPlace());
    s.setQuery("Lisbon");
    clock.advance(350);
    settle();
    transport->answer("functions/v1/places", Reply::http(200, R"([{"id":"P1","label":"Lisbon, Portugal"}])"));
    settle();
    // Kept for comparison: searches and the selection that ends them carry the same token, and it
    // is replaced once a choice succeeds, not when one fails.
    const QString firstToken = s.sessionToken();

    // A failed choice keeps everything.
    s.select(s.results()[0]);
    EXPECT_TRUE(s.selecting());
    // Field and rows are locked from the call until the reply, so a second choice cannot overlap
    // the first.
    EXPECT_FALSE(s.fieldEnabled() || s.rowsEnabled());
    settle();
    EXPECT_EQ(transport->last().json(), QJsonObject({{"action", "select"}, {"placeId", "P1"}, {"sessionToken", firstToken}}));
    transport->answer("functions/v1/places", Reply::failed("The request timed out."));
    settle();
    // A transport failure is shown in its own words, unlike an HTTP refusal, which gets the fixed
    // sentence. The results stay, so the same row can be chosen again.
    EXPECT_EQ(s.status(), "The request timed out.");
    EXPECT_EQ(s.results().size(), 1);
    EXPECT_EQ(s.sessionToken(), firstToken);
    EXPECT_FALSE(profile.googlePlaceID.has_value());

    s.select(s.results()[0]);
    settle();
    // The body is not even JSON; the success status alone confirms the choice.
    transport->answer("functions/v1/places", Reply::http(200, "ignored"));
    settle();
    EXPECT_EQ(profile.googlePlaceID, QString("P1"));
    EXPECT_TRUE(profile.city.isEmpty() && profile.region.isEmpty() && profile.country.isEmpty());
    EXPECT_EQ(profile.timeZone, "Europe/Paris");
    EXPECT_TRUE(s.showsChosenPlace());
    EXPECT_EQ(s.chosenPlaceText(), "Lisbon, Portugal");
    EXPECT_TRUE(s.results().isEmpty());
    // The typed query stays as it was; the chosen label is kept apart from it.
    EXPECT_EQ(s.query(), "Lisbon");
    EXPECT_NE(s.sessionToken(), firstToken);
    EXPECT_TRUE(s.showsAttribution());

    s.setQuery("Lisboa");
    clock.advance(350);
    settle();
    EXPECT_EQ(transport->last().json()["sessionToken"], s.sessionToken());
}

// The component is destroyed between sending the selection and its reply. The profile is still
// written, because its owner is alive.
TEST_F(PlaceSearchLogicTest, AChoiceOutlivesTheComponentWhileTheProfilesOwnerLives)
{
    signedInClient();
    QObject owner;
    auto s = std::make_unique<PlaceSearchLogic>(binding(&owner), client(), clock);
    s->select({"P9", "Oslo, Norway"});
    settle();
    s.reset();
    transport->answer("functions/v1/places", Reply::http(200));
    settle();
    EXPECT_EQ(profile.googlePlaceID, QString("P9"));
}

// A deployment without city search outranks a missing session: when both apply, the notice is
// about the deployment.
TEST_F(PlaceSearchLogicTest, AvailabilityFollowsTheDeploymentAndTheSession)
{
    struct Case {
        bool places;
        bool signedIn;
        QString notice;
    } cases[] = {
        {false, true, PlaceSearchLogic::placesDisabledText},
        {false, false, PlaceSearchLogic::placesDisabledText},
        {true, false, PlaceSearchLogic::signedOutText},
        {true, true, {}},
    };
    for (const Case &c : cases) {
        ProfileCloud::setConfigurationOverride(ScopedCloudConfiguration::configured("https://c.test", c.places));
        // Erased first, so a session left by an earlier case cannot sign this one in. A separate
        // client is then built, because it reads configuration and keychain anew.
        sandbox.keychain().erase(ProfileCloud::sessionAccount);
        if (c.signedIn)
            sandbox.keychain().put(ProfileCloud::sessionAccount, sessionJson("R", "A", nowUnix() + 3600));
        ProfileCloud cloud(transport, clock);
        PlaceSearchLogic s(binding(), cloud, clock);
        EXPECT_EQ(s.availabilityNotice(), c.notice);
        EXPECT_EQ(s.fieldEnabled(), c.notice.isEmpty());
        transport->sent.clear();
        // Set past the disabled field on purpose: the logic itself holds the request back and does
        // not rely on the widget.
        s.setQuery("Madrid");
        clock.advance(400);
        settle();
        EXPECT_EQ(searches(), c.notice.isEmpty() ? 1 : 0);
    }
}

// What counts is that the optional is set, so an empty ID also shows as chosen. The profile stores
// no label, hence the general text, and with nothing from a search on display there is no
// attribution.
TEST_F(PlaceSearchLogicTest, AStoredPlaceShowsCitySelectedEvenWhenEmpty)
{
    for (const QString &place : {QString("P1"), QString()}) {
        profile.googlePlaceID = place;
        PlaceSearchLogic s(binding(), client(), clock);
        EXPECT_TRUE(s.showsChosenPlace());
        EXPECT_EQ(s.chosenPlaceText(), PlaceSearchLogic::citySelectedText);
        EXPECT_FALSE(s.showsAttribution());
    }
}

} // namespace
