#pragma once

#include "core/AttentionState.h"

#include <QSet>
#include <QString>
#include <optional>

// The inbox screen's own small state; everything else it shows comes from the model.
// Lives as long as the screen; sheets and pushed pages do not reset it.
struct InboxViewState {
    bool showSearch = false;
    bool openPrayersOnly = true;
    std::optional<AttentionState> replyFilter;
    std::optional<QString> settingsSection;
    QSet<QString> selectedReplies;
    bool automatedOnly = false;
    bool showBatch = false;
    bool showDeletion = false;
    bool reduceMotion = false;
};
