// FormatReport with any message, any code and any buffer size: the result
// is the message with its first "%s" replaced by the code's explanation (or
// nothing), cut to the buffer, always terminated, never written past.
#include "report/report_error.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    int code;
    std::memcpy(&code, data, 4);
    const int outSize = 1 + (data[4] | (data[5] << 8)) % 1100;
    const std::string message(reinterpret_cast<const char*>(data + 6), size - 6);

    std::string expected = message.c_str();  // up to its first NUL
    const std::size_t placeholder = expected.find("%s");
    if (placeholder != std::string::npos) {
        const char* explanation = SocketErrorText(code);
        expected.replace(placeholder, 2, explanation ? explanation : "");
    }
    if (expected.size() > static_cast<std::size_t>(outSize - 1)) expected.resize(outSize - 1);

    // Exactly outSize bytes on the heap, so that a write past them is caught.
    std::vector<char>* out = new std::vector<char>(static_cast<std::size_t>(outSize), '\x55');
    FormatReport(message.c_str(), code, out->data(), outSize);
    if (std::memchr(out->data(), '\0', out->size()) == nullptr) std::abort();
    if (expected != out->data()) std::abort();
    delete out;
    return 0;
}
