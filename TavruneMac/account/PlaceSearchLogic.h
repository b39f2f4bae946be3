#pragma once

#include "account/OnboardingProfile.h"
#include "account/PlaceSuggestion.h"
#include "account/ProfileCloud.h"
#include "core/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// What the city search decides: the typed query, the suggestions of the latest search
// (run 0.35 s after the last change of the query), the status line, the session token
// shared by one search session, and the choice written into the bound profile.
class PlaceSearchLogic : public QObject {
    Q_OBJECT
public:
    // The profile being edited, owned by the presenter. A choice that finishes after the
    // search is gone is still written, as long as `owner` (when given) lives.
    struct Binding {
        std::function<OnboardingProfile()> get;
        std::function<void(const OnboardingProfile &)> set;
        QPointer<QObject> owner;
    };

    static constexpr qint64 debounceMs = 350;
    static constexpr int minimumCharacters = 3;
    static inline const QString noResultsText =
        QStringLiteral("No cities found. Try a nearby city or a different spelling.");
    static inline const QString placesDisabledText =
        QStringLiteral("Google Places is awaiting backend configuration. Your existing location is preserved.");
    static inline const QString signedOutText =
        QStringLiteral("Verify your email on the previous step to search cities.");
    static inline const QString citySelectedText = QStringLiteral("City selected");

    PlaceSearchLogic(Binding profile, ProfileCloud &cloud = ProfileCloud::shared(), Clock &clock = Clock::system(),
                     QObject *parent = nullptr);
    ~PlaceSearchLogic() override;

    const QString &query() const { return m_query; }
    const QList<PlaceSuggestion> &results() const { return m_results; }
    const QString &status() const { return m_status; }
    const QString &sessionToken() const { return m_sessionToken; }
    const QString &selectionLabel() const { return m_selectionLabel; }
    bool selecting() const { return m_selecting; }

    // The component appeared: the first search runs.
    void appear();
    // A changed query cancels the pending search and starts a new one.
    void setQuery(const QString &query);
    // The action of a result row.
    void select(const PlaceSuggestion &suggestion);

    // What the component shows.
    bool fieldEnabled() const;
    QString availabilityNotice() const;   // empty when searching is possible
    bool rowsEnabled() const { return !m_selecting; }
    bool showsAttribution() const { return !m_results.isEmpty() || !m_selectionLabel.isEmpty(); }
    bool showsChosenPlace() const;
    QString chosenPlaceText() const { return m_selectionLabel.isEmpty() ? citySelectedText : m_selectionLabel; }

    // User-perceived characters (grapheme clusters).
    static int characterCount(const QString &text);

signals:
    void changed();
    void profileEdited();

private:
    void search();
    void cancelPending();

    Binding m_profile;
    ProfileCloud &m_cloud;
    Clock &m_clock;
    QString m_query;
    QList<PlaceSuggestion> m_results;
    QString m_status;
    QString m_sessionToken;
    QString m_selectionLabel;
    bool m_selecting = false;
    quint64 m_generation = 0;   // bumped by every new search; older replies are dropped
    Clock::TimerId m_timer = 0;
};
