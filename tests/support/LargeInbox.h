#pragma once

#include "core/InboxSnapshot.h"

// A full-size inbox for benchmarks: 300 conversations holding 5,000 messages, uneven
// thread lengths, some groups, some manual states; the same every run.
namespace LargeInbox {
constexpr TimePoint now = 788918400.0;
InboxSnapshot make(int conversations = 300, int totalMessages = 5000);
// The same conversation with one more incoming message, so it has a new revision.
Conversation withNewMessage(const Conversation &conversation, const QString &text);
}
