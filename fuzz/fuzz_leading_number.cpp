// LeadingNumber on any text: the same number as the C library's reading of
// a 64-bit number, held to the 32-bit range.
#include "protocol/wire.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // up to its first NUL
    const std::int32_t got = LeadingNumber(text.c_str());
    long long reference = std::strtoll(text.c_str(), nullptr, 10);
    if (reference > INT32_MAX) reference = INT32_MAX;
    if (reference < INT32_MIN) reference = INT32_MIN;
    if (got != reference) std::abort();
    return 0;
}
