#pragma once

#include "core/InboxSnapshot.h"

// The sample inbox: seven made-up one-to-one conversations, no real messages.
namespace DemoData {

extern const QString source;   // "Sample conversations · no real messages"

// A new snapshot whose messages are dated back from now by fixed ages.
InboxSnapshot snapshot(TimePoint now);
// The same, dated from the system clock's current time.
InboxSnapshot snapshot();

} // namespace DemoData
