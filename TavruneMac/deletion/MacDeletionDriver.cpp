/*
 * Holds the sentences shown to the user when Messages cannot be driven, and turns a Failure into
 * its text.
 */
#include "deletion/MacDeletionDriver.h"

const QString MacDeletionDriver::notTrustedText =
    QStringLiteral("Enable Accessibility for this Tavrune Mac app, then quit and reopen it.");
const QString MacDeletionDriver::notRunningText = QStringLiteral("Open Messages on your computer, then check again.");
const QString MacDeletionDriver::noMessagesText =
    QStringLiteral("This computer has no Messages app to connect to, so nothing can be deleted here.");
const QString MacDeletionDriver::noVerifiedDeleteActionText =
    QStringLiteral("This Messages version does not expose a verified Delete… conversation action.");

MacDeletionDriver::~MacDeletionDriver() = default;

QString MacDeletionDriver::Failure::description() const
{
    // sidebarTransition() leaves the sentence empty, so this kind gets its text here; the other
    // kind returns the sentence it was made with.
    if (kind == Kind::sidebarTransition)
        return QStringLiteral("Messages did not restore its conversation sidebar. Close any open dialog and try again.");
    return sentence;
}
