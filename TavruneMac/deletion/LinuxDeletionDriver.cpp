#include "deletion/LinuxDeletionDriver.h"

void LinuxDeletionDriver::checkReadiness(Done done) { done(notRunningText); }

void LinuxDeletionDriver::probe(const QString &, Done done) { done(notRunningText); }

// The checkpoint is never reached: nothing is revealed, so nothing can be deleted.
void LinuxDeletionDriver::deleteConversation(const QString &, Checkpoint, Done done) { done(notRunningText); }
