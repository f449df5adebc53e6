// The address notices and the reading of numbers typed or stored as text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/wire.h"

namespace {

// One row of the table: the format, the address in the order its bytes lie in memory, and the
// whole text that must come out.
struct NoticeCase {
    const char* format;
    std::uint8_t address[4];
    const char* expected;
};

TEST(FormatAddressNotice, WritesTheFourBytesLeftmostFirstWithoutLeadingZeros) {
    const NoticeCase cases[] = {
        {NOTICE_CONNECTED, {192, 168, 0, 5}, "Verbindung von 192.168.0.5 erhalten."},
        {NOTICE_CLOSED, {127, 0, 0, 1}, "Verbindung von 127.0.0.1 geschlossen."},
        {NOTICE_FAILED, {255, 255, 255, 255}, "Verbindung von 255.255.255.255 produzierte Fehler."},
        {NOTICE_CONNECTED, {0, 0, 0, 0}, "Verbindung von 0.0.0.0 erhalten."},
        {NOTICE_CONNECTED, {10, 9, 100, 128}, "Verbindung von 10.9.100.128 erhalten."},
        {NOTICE_STOPPING, {1, 2, 3, 4}, "Server wird beendet."},
    };
    // The length returned must equal strlen of the text, so the terminator is not counted. The
    // NOTICE_STOPPING row passes an address too, and none of it may show in the text.
    for (const NoticeCase& c : cases) {
        char out[128];
        int length = FormatAddressNotice(out, sizeof out, c.format, c.address);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected))) << c.expected;
    }
}

TEST(FormatAddressNotice, StopsAtTheEndOfTheBuffer) {
    const std::uint8_t address[4] = {192, 168, 100, 200};
    char out[32];
    std::memset(out, '#', sizeof out);
    // A size of 20 leaves room for 19 characters and the terminator: "Verbindung von " takes 15
    // and "192." the other 4. The result is the number of characters written, not the length the
    // full notice would have had.
    int length = FormatAddressNotice(out, 20, NOTICE_CONNECTED, address);
    EXPECT_EQ(length, 19);
    EXPECT_STREQ(out, "Verbindung von 192.");
    // Index 20 is the first byte past the size passed in, so the fill character must still be
    // there.
    EXPECT_EQ(out[20], '#');
}

struct NumberCase {
    const char* text;
    std::int32_t expected;
};

TEST(LeadingNumber, ReadsLikeTheCLibrary) {
    // White space is skipped, then one sign at most is taken, then digits up to the first other
    // character. Without a digit the result is 0, and values outside 32 bits stop at the nearer
    // limit.
    const NumberCase cases[] = {
        {"2048", 2048},
        {"02048", 2048},
        {"  2048", 2048},
        {"\t\n\v\f\r7", 7},
        {"2048abc", 2048},
        {"20 48", 20},
        {"3.5", 3},
        {"0x10", 0},
        {"+12", 12},
        {"-12", -12},
        {"", 0},
        {"abc", 0},
        {"+", 0},
        {"-", 0},
        {"+-5", 0},
        {"- 5", 0},
        {"\xA0" "5", 0},  // a no-break space is not white space
        {"70000", 70000},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
    };
    // The quotes keep the empty text and leading blanks visible in a failure message.
    for (const NumberCase& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(PortNumber, KeepsTheLow16BitsOfTheLeadingNumber) {
    // 70000 - 65536 = 4464.
    EXPECT_EQ(PortNumber("70000"), 4464);
    EXPECT_EQ(PortNumber("-1"), 65535);
    EXPECT_EQ(PortNumber(" 2048x"), 2048);
    EXPECT_EQ(PortNumber("abc"), 0);
    // The low 16 bits of 0x7FFFFFFF are 65535. Cutting the unsaturated number 0x174876E7FF would
    // give 59391 instead.
    EXPECT_EQ(PortNumber("99999999999"), 65535);  // the leading number saturates at 2^31 - 1
}

}  // namespace
