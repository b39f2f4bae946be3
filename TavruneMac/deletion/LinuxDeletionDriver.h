#pragma once

#include "deletion/MacDeletionDriver.h"

// There is no Messages application on Linux: every operation finds it not running.
// Trust is not a gate here, so the answer is always that Messages must be opened.
class LinuxDeletionDriver final : public MacDeletionDriver {
public:
    bool isTrusted() const override { return true; }
    void requestAccess() override {}
    void checkReadiness(Done done) override;
    void probe(const QString &handle, Done done) override;
    void deleteConversation(const QString &handle, Checkpoint checkpoint, Done done) override;
};
