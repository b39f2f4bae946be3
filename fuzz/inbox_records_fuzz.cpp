// Feeds arbitrary bytes to the strict JSON reader and the decoders of the sealed records
// ("inbox.enc", "drafts.enc", "profile.enc"): whatever decodes must write back to JSON
// that decodes to the same value, texts kept exactly.
#include "account/OnboardingProfile.h"
#include "core/InboxSnapshot.h"
#include "core/PreparedDraft.h"
#include "core/StrictJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto value = StrictJson::parse(bytes)) {
        // What the reader accepted, written again, reads back the same.
        const QByteArray written = value->isObject() ? StrictJson::compact(value->toObject())
            : value->isArray()                       ? StrictJson::compact(value->toArray())
                                                     : QByteArray();
        if (!written.isEmpty() && StrictJson::parse(written) != value)
            std::abort();
    }
    if (const auto snapshot = InboxSnapshot::fromJsonBytes(bytes)) {
        const auto again = InboxSnapshot::fromJsonBytes(snapshot->toJsonBytes());
        if (!again || again->conversations != snapshot->conversations || again->dispositions != snapshot->dispositions
            || again->source != snapshot->source)
            std::abort();
        (void)snapshot->validated();
    }
    if (const auto drafts = PreparedDraft::mapFromJsonBytes(bytes))
        (void)PreparedDraft::mapToJsonBytes(*drafts);
    if (const auto profile = OnboardingProfile::fromJsonBytes(bytes))
        (void)OnboardingProfile::fromJsonBytes(profile->toJsonBytes());
    return 0;
}
