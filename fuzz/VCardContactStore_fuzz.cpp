// Card files come from anywhere: parsing must never crash, hang or read out of bounds.
#include "platform/VCardContactStore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto cards = VCardContactStore::parseCards(bytes, QStringLiteral("fuzz.vcf"));
    for (const auto &card : cards)
        if (card.thumbnailData.size() > VCardContactStore::maxPhotoBytes)
            __builtin_trap();
    return 0;
}
