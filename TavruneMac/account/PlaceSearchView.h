#pragma once

#include "account/PlaceSearchLogic.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// The city search bound to a profile: a search field, the suggestions as buttons, the
// attribution, the chosen place and a status line. It never reads the device's location.
class PlaceSearchView : public QWidget {
    Q_OBJECT
public:
    explicit PlaceSearchView(PlaceSearchLogic::Binding profile, ProfileCloud &cloud = ProfileCloud::shared(),
                             Clock &clock = Clock::system(), QWidget *parent = nullptr);

    PlaceSearchLogic &logic() { return m_logic; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();

    PlaceSearchLogic m_logic;
    QLineEdit *m_field;
    QLabel *m_notice;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QList<PlaceSuggestion> m_shownResults;
    QLabel *m_attribution;
    QWidget *m_chosen;
    QLabel *m_chosenText;
    QLabel *m_status;
    bool m_appeared = false;
};
