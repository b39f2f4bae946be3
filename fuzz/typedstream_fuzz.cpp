// Feeds arbitrary attributedBody bytes to the typedstream scan.
#include "core/MessageBody.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (auto text = MessageBody::text(bytes))
        (void)text->size();
    return 0;
}
