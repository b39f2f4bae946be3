// The local model's HTTP answer body is outside input: any bytes must give text or none.
#include "platform/LocalChatCompletionsModel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto text = LocalChatCompletionsModel::parseAnswer(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (text)
        (void)text->size();
    return 0;
}
