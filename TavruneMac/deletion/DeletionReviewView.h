#pragma once

#include "core/Clock.h"
#include "deletion/DeletionReviewActions.h"
#include "deletion/DeletionReviewState.h"

#include <QList>
#include <QWidget>

class AppModel;
class QAbstractButton;
class QDialog;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Surface;

// The sheet "Delete from Messages": checks selected conversations against the Mac's
// Messages database, asks for confirmation, follows the batch item by item and shows
// its receipt. It draws the application model's one deletion controller; everything
// it decides comes from DeletionReviewState, everything it does from
// DeletionReviewActions. Opened with no candidates it shows the last batch. Where there
// is no Messages to delete from, it says so and offers no step towards a deletion.
class DeletionReviewView : public QWidget {
    Q_OBJECT
public:
    DeletionReviewView(AppModel &model, QList<DeletionCandidate> candidates, QWidget *parent = nullptr);
    // With the drivers the two checks use (tests pass a simulated one).
    DeletionReviewView(AppModel &model, QList<DeletionCandidate> candidates,
                       DeletionReviewActions::DriverFactory drivers, QWidget *parent = nullptr);
    ~DeletionReviewView() override;

    // Shows the sheet over `window`, window-modal, deleted when it closes.
    static QDialog *present(AppModel &model, QList<DeletionCandidate> candidates, QWidget *window);

    DeletionReviewActions &actions() const { return *m_actions; }
    // The confirmation dialog, while it exists.
    QDialog *confirmationDialog() const { return m_dialog; }

    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 550;
    static constexpr int columnMaxWidth = 700;

signals:
    // "Done" was pressed.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct PlanRowView;
    struct ResultRowView;

    void build();
    void refresh();
    void applyPlan(const DeletionReviewState::PlanSection &plan);
    void applyResults(const DeletionReviewState::ResultsSection &results);
    void applyExpiry();
    void syncDialog(const DeletionReviewState &state);
    void scheduleTick();
    void stopTick();

    AppModel &m_model;
    DeletionReviewActions *m_actions;
    bool m_started = false;
    std::optional<Clock::TimerId> m_tick;

    QAbstractButton *m_done = nullptr;
    QLabel *m_unavailable = nullptr;
    QLabel *m_intro = nullptr;
    QLabel *m_link = nullptr;
    QLabel *m_frontmost = nullptr;
    QAbstractButton *m_enable = nullptr;
    QAbstractButton *m_connection = nullptr;
    QAbstractButton *m_target = nullptr;
    QLabel *m_status = nullptr;
    Surface *m_stopCard = nullptr;
    QLabel *m_stopReason = nullptr;
    QAbstractButton *m_selection = nullptr;
    QWidget *m_busy = nullptr;
    QLabel *m_error = nullptr;

    Surface *m_planCard = nullptr;
    QLabel *m_planTitle = nullptr;
    QLabel *m_planAccess = nullptr;
    QVBoxLayout *m_planRows = nullptr;
    QList<PlanRowView *> m_planRowViews;
    QList<DeletionReviewState::PlanRow> m_planRowsShown;
    QLabel *m_expired = nullptr;
    QAbstractButton *m_delete = nullptr;

    Surface *m_resultsCard = nullptr;
    QLabel *m_resultsTitle = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressLabel = nullptr;
    QAbstractButton *m_stop = nullptr;
    QVBoxLayout *m_resultRows = nullptr;
    QList<ResultRowView *> m_resultRowViews;
    QList<DeletionReviewState::ResultRow> m_resultRowsShown;
    QAbstractButton *m_checkStatus = nullptr;

    QLabel *m_empty = nullptr;
    QDialog *m_dialog = nullptr;
    QAbstractButton *m_dialogAction = nullptr;
};
