/*
 * Turns a typed city query into a debounced cloud search and writes the chosen suggestion into the
 * bound profile. A query change runs search(), which moves the generation counter on, clears the
 * old results and, if the query is long enough and the cloud is available, schedules one request;
 * the timer and the reply both compare their generation with the current one before they touch
 * state. select() works apart from that counter and holds m_selecting while its request is out.
 * changed() tells a view to read the getters again.
 */
#include "account/PlaceSearchLogic.h"

#include "core/UuidText.h"

#include <QJsonObject>
#include <QTextBoundaryFinder>

PlaceSearchLogic::PlaceSearchLogic(Binding profile, ProfileCloud &cloud, Clock &clock, QObject *parent)
    : QObject(parent), m_profile(std::move(profile)), m_cloud(cloud), m_clock(clock), m_sessionToken(UuidText::make())
{
    // Signing in or out alters fieldEnabled() and availabilityNotice(), so it is passed on as
    // changed(); it does not start a search.
    connect(&m_cloud, &ProfileCloud::sessionChanged, this, &PlaceSearchLogic::changed);
}

PlaceSearchLogic::~PlaceSearchLogic() { cancelPending(); }

int PlaceSearchLogic::characterCount(const QString &text)
{
    // toNextBoundary() returns -1 at the end, so an empty text gives 0. A letter followed by a
    // combining accent counts as 1, where QString::size() gives 2.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool PlaceSearchLogic::fieldEnabled() const
{
    return ProfileCloud::placesEnabled() && m_cloud.isSignedIn() && !m_selecting;
}

QString PlaceSearchLogic::availabilityNotice() const
{
    if (!ProfileCloud::placesEnabled())
        return placesDisabledText;
    if (!m_cloud.isSignedIn())
        return signedOutText;
    return {};
}

bool PlaceSearchLogic::showsChosenPlace() const
{
    return m_profile.get && m_profile.get().googlePlaceID.has_value();
}

void PlaceSearchLogic::appear() { search(); }

void PlaceSearchLogic::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    search();
}

void PlaceSearchLogic::cancelPending()
{
    // 0 stands for no pending timer, so a second call does nothing.
    if (m_timer) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
}

void PlaceSearchLogic::search()
{
    cancelPending();
    // Moves on before the early returns below: cutting the query to two characters must also
    // outdate a reply still on its way for the longer one.
    const quint64 generation = ++m_generation;
    m_results.clear();
    m_status.clear();
    emit changed();

    // Outer spaces do not count towards the minimum of 3: " ab " counts 2 and stops here, " abc"
    // counts 3 and is searched.
    if (characterCount(m_query.trimmed()) < minimumCharacters)
        return;
    if (!ProfileCloud::placesEnabled() || !m_cloud.isSignedIn())
        return;

    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("search")},
                           {QStringLiteral("query"), m_query},   // as typed, untrimmed
                           {QStringLiteral("sessionToken"), m_sessionToken}};
    m_timer = m_clock.schedule(debounceMs, this, [this, generation, body] {
        // The timer has fired, so its id is forgotten before a later cancelPending() could use it.
        m_timer = 0;
        if (generation != m_generation)
            return;
        m_cloud.places(body, this, [this, generation](ProfileCloud::Result<QByteArray> reply) {
            if (generation != m_generation)
                return;   // the query changed meanwhile
            if (!reply) {
                m_status = reply.failure().description();
                emit changed();
                return;
            }
            QString error;
            const auto list = PlaceSuggestion::listFromJson(reply.value(), &error);
            if (!list) {
                m_status = QStringLiteral("The city search's reply could not be read: %1.").arg(error);
                emit changed();
                return;
            }
            m_results = *list;
            if (m_results.isEmpty())
                m_status = noResultsText;
            emit changed();
        });
    });
}

void PlaceSearchLogic::select(const PlaceSuggestion &suggestion)
{
    if (m_selecting)
        return;
    m_selecting = true;
    emit changed();

    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("select")},
                           {QStringLiteral("placeId"), suggestion.id},
                           {QStringLiteral("sessionToken"), m_sessionToken}};
    // The choice outlives this component: it is bound to the profile's owner.
    QObject *context = m_profile.owner ? m_profile.owner.data() : this;
    // The binding is a copy that works without this object, while self guards the object's own
    // state. A failed selection leaves the profile as it was.
    m_cloud.places(body, context,
                   [self = QPointer<PlaceSearchLogic>(this), binding = m_profile, suggestion](
                       ProfileCloud::Result<QByteArray> reply) {
                       if (!reply) {
                           if (self) {
                               self->m_status = reply.failure().description();
                               self->m_selecting = false;
                               emit self->changed();
                           }
                           return;
                       }
                       if (binding.get && binding.set) {
                           // Read when the reply arrives, not when the row was clicked, so edits
                           // made to other fields in between are kept.
                           OnboardingProfile profile = binding.get();
                           profile.googlePlaceID = suggestion.id;
                           profile.city.clear();
                           profile.region.clear();
                           profile.country.clear();
                           binding.set(profile);
                       }
                       if (!self)
                           return;
                       self->m_selectionLabel = suggestion.label;
                       self->m_results.clear();
                       // One token covers a run of searches and the selection that ends it; the
                       // next search opens a new session. A failed selection keeps the old token.
                       self->m_sessionToken = UuidText::make();
                       self->m_selecting = false;
                       emit self->profileEdited();
                       emit self->changed();
                   });
}
