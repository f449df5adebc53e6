// Instance names between the network's UTF-8 and the program's code page,
// and the host label made from the machine's name.
#include <gtest/gtest.h>

#include <string>

#include "platform/mdns/names.h"

namespace {

using namespace mdns;

TEST(DiscoveryNames, LabelsFromTheNetworkBecomePlainTextInTheCodePage) {
    struct Case {
        std::string utf8;
        const char* shown;
    };
    const Case cases[] = {
        {"B\xC3\xBCro", "B\xFCro"},
        {"\xE2\x82\xAC 5", "\x80 5"},                // the euro sign has a byte of its own
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},          // characters the code page lacks
        {"a\nb\tc\x7F", "a\nb\tc\x7F"},             // control characters are text too
        {std::string("a\0b", 3), "a?b"},             // but NUL would end it
        {"\xC2\x81\xC2\x80", "\x81?"},               // a C1 control the code page has, one it lacks
        {"x\xC3", "x?"},                             // cut short
        {"\xC0\xAF\xE0\x80\xAF", "?????"},           // overlong forms, a byte each
        {"\xED\xA0\x80", "???"},                     // a surrogate
        {"\xF4\x90\x80\x80", "????"},                // past U+10FFFF
        {"\xF0\x9F\x98\x80!", "?!"},                 // a character outside the BMP
        {"<b>&amp;</b>", "<b>&amp;</b>"},            // plain text stays as it is
    };
    for (const Case& c : cases) {
        char out[64];
        ProgramTextFromLabel(c.utf8, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.utf8;
    }
    char small[4];
    ProgramTextFromLabel("B\xC3\xBCros", small, sizeof small);
    EXPECT_STREQ(small, "B\xFCr");
}

TEST(DiscoveryNames, TheProgramsTextBecomesOneLabelOfUtf8) {
    EXPECT_EQ(LabelFromProgramText("B\xFC" "ro \x80"), "B\xC3\xBCro \xE2\x82\xAC");
    // 40 umlauts are 80 bytes: 31 of them fit in 63, no character cut.
    const std::string label = LabelFromProgramText(std::string(40, '\xFC'));
    EXPECT_EQ(label.size(), 62u);
    char back[64];
    ProgramTextFromLabel(label, back, sizeof back);
    EXPECT_EQ(std::string(back), std::string(31, '\xFC'));
}

TEST(DiscoveryNames, TheHostLabelIsLettersDigitsAndHyphens) {
    EXPECT_EQ(HostLabel("DESKTOP-4711"), "DESKTOP-4711");
    EXPECT_EQ(HostLabel("B\xFCro PC_2"), "B-ro-PC-2");
    EXPECT_EQ(HostLabel("--x--"), "x");
    EXPECT_EQ(HostLabel(""), "plaudo");
    EXPECT_EQ(HostLabel("\xFC\xFC"), "plaudo");
    EXPECT_EQ(HostLabel(std::string(100, 'a')).size(), 63u);
}

}  // namespace
