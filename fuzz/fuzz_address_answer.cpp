// The address service's answer comes from the network: any bytes, cut anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "reports/address_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses how the network cuts the rest into pieces.
    const size_t piece = static_cast<size_t>(data[0]) * 17 + 1;
    const std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);

    CAddressAnswerReader reader;
    for (size_t at = 0; at < answer.size() && !reader.Done(); at += piece) {
        reader.Feed(answer.substr(at, piece));
    }
    reader.Finish();

    // The same answer read in whole chunks must give the same address.
    std::u16string expected;
    for (size_t at = 0; at < answer.size(); at += CAddressAnswerReader::kChunkSize) {
        if (std::optional<std::u16string> found =
                AddressFromChunk(answer.substr(at, CAddressAnswerReader::kChunkSize))) {
            expected = *found;
            break;
        }
    }
    if (reader.Address() != expected) {
        std::abort();
    }
    return 0;
}
