// Feeds arbitrary bytes, with and without the property-list header, to the keyed-archive decoder.
#include "core/MessageBody.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)MessageBody::keyedArchiveText(raw);
    // Most random inputs fail the header check; also try every input behind a valid header.
    (void)MessageBody::keyedArchiveText(QByteArray("bplist00") + raw);
    return 0;
}
