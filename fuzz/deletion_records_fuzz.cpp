// Feeds arbitrary bytes to the decoders of deletion commands, responses and the journal,
// which arrive from the phone and from the sealed file.
#include "core/StrictJson.h"
#include "deletion/DeletionCommand.h"
#include "deletion/DeletionJournal.h"
#include "deletion/DeletionResponse.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto receipts = DeletionJournal::decode(bytes))
        (void)DeletionJournal::encode(*receipts);
    if (const auto object = StrictJson::parseObject(bytes)) {
        if (const auto command = DeletionCommand::fromJson(*object))
            (void)command->toJson();
        if (const auto response = DeletionResponse::fromJson(*object))
            (void)response->toJson();
    }
    return 0;
}
