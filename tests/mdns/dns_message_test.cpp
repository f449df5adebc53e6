// DNS messages: what the writer puts out the reader gets back, names
// compressed; every malformed message is refused, whatever it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mdns/dns_message.h"

namespace {

using namespace mdns;
using Bytes = std::vector<std::uint8_t>;

// MakeName gives a name as it stands in a message: each label after its length byte, then a zero
// byte. kType is 8 + 5 + 6 + 1 = 20 bytes and kInstance 26, its first label being five bytes of
// UTF-8. The sizes expected below rest on these numbers.
const std::string kType = MakeName({"_plaudo", "_tcp", "local"});
const std::string kInstance = MakeName({"B\xC3\xBCro", "_plaudo", "_tcp", "local"});
const std::string kHost = MakeName({"buero", "local"});

bool Parses(const Bytes& bytes, Message* message = nullptr) {
    Message scratch;
    return ParseMessage(bytes.data(), bytes.size(), message ? message : &scratch);
}

// A header with the four counts, then the body.
Bytes Packet(int questions, int answers, const Bytes& body, int authorities = 0, int additionals = 0) {
    // Id 0 and flags 0x8400, an authoritative response. The counts go in as given and are not
    // compared with the body, so a case can promise more than it holds. The body starts at offset
    // 12, so the pointer 0xC0, 12 means its first byte.
    Bytes bytes = {0, 0, 0x84, 0};
    for (int count : {questions, answers, authorities, additionals}) {
        bytes.push_back(static_cast<std::uint8_t>(count >> 8));
        bytes.push_back(static_cast<std::uint8_t>(count));
    }
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

TEST(DnsMessage, WhatIsWrittenReadsBackWithTheNamesCompressed) {
    MessageWriter writer(0x1234, FLAG_RESPONSE | FLAG_AUTHORITATIVE, 1440);
    ASSERT_TRUE(writer.AddQuestion(kType, TYPE_PTR, CLASS_IN));
    ASSERT_TRUE(writer.AddPtr(MessageWriter::ANSWERS, kType, CLASS_IN, 120, kInstance));
    ASSERT_TRUE(writer.AddSrv(MessageWriter::ADDITIONALS, kInstance, CLASS_IN | CLASS_TOP_BIT, 120, 2048, kHost));
    ASSERT_TRUE(writer.AddRecord(MessageWriter::ADDITIONALS, kInstance, TYPE_TXT, CLASS_IN | CLASS_TOP_BIT, 120,
                                 "\x09txtvers=1"));
    // The length 4 is needed: the literal holds zero bytes, at which a plain C string would end.
    ASSERT_TRUE(writer.AddRecord(MessageWriter::ADDITIONALS, kHost, TYPE_A, CLASS_IN, 0, std::string("\x0A\x00\x00\x07", 4)));
    // A section before the one written last is refused.
    EXPECT_FALSE(writer.AddQuestion(kHost, TYPE_A, CLASS_IN));
    // Taken after the refused question, so the size and counts below also show that the refusal
    // left nothing behind.
    const Bytes bytes = writer.Bytes();

    // Each label is spelled out once, every later mention a two-byte
    // pointer: header 12, question 24, PTR 20, SRV 26, TXT 22, A 16.
    EXPECT_EQ(bytes.size(), 120u);

    Message m;
    ASSERT_TRUE(Parses(bytes, &m));
    EXPECT_EQ(m.id, 0x1234);
    EXPECT_TRUE(m.IsResponse());
    ASSERT_EQ(m.questions.size(), 1u);
    EXPECT_EQ(m.questions[0].name, kType);
    ASSERT_EQ(m.answers.size(), 1u);
    EXPECT_EQ(m.answers[0].target, kInstance);
    ASSERT_EQ(m.additionals.size(), 3u);
    EXPECT_EQ(m.additionals[0].type, TYPE_SRV);
    EXPECT_EQ(m.additionals[0].port, 2048);
    EXPECT_EQ(m.additionals[0].target, kHost);
    EXPECT_EQ(m.additionals[0].klass, CLASS_IN | CLASS_TOP_BIT);
    EXPECT_EQ(m.additionals[1].data, "\x09txtvers=1");
    // The address is held as its four bytes in network order; comparing it with a number would
    // depend on the machine's byte order.
    const std::uint8_t* address = reinterpret_cast<const std::uint8_t*>(&m.additionals[2].address);
    EXPECT_EQ(address[0], 10);
    EXPECT_EQ(address[3], 7);
    EXPECT_EQ(m.additionals[2].ttl, 0u);
}

TEST(DnsMessage, AnItemThatDoesNotFitIsLeftOutWhole) {
    // Room for the header, one question of 20 + 4 bytes and 3 bytes more. The second question
    // needs 12 even when compressed: a label of 6, a pointer of 2, type and class.
    MessageWriter writer(0, 0, 12 + kType.size() + 4 + 3);
    EXPECT_TRUE(writer.AddQuestion(kType, TYPE_PTR, CLASS_IN));
    EXPECT_FALSE(writer.AddQuestion(kInstance, TYPE_SRV, CLASS_IN));
    EXPECT_FALSE(writer.AddQuestion(kInstance, TYPE_SRV, CLASS_IN));
    EXPECT_EQ(writer.Count(MessageWriter::QUESTIONS), 1);
    Message m;
    ASSERT_TRUE(Parses(writer.Bytes(), &m));
    EXPECT_EQ(m.questions.size(), 1u);
}

TEST(DnsMessage, RecordsOfOtherTypesAreSkippedAndTheRestRead) {
    // An AAAA record, then an A record whose name points back into the
    // first one ("host.local" at offset 12).
    const Bytes body = {4, 'h', 'o', 's', 't', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 28, 0, 1, 0, 0, 0, 120, 0, 16,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 120, 0, 4,
                        10, 0, 0, 1};
    Message m;
    // Two records are counted, one comes back: the AAAA record takes 12 + 10 + 16 bytes and must
    // be stepped over by its length for the A record to be found at offset 50.
    ASSERT_TRUE(Parses(Packet(0, 2, body), &m));
    ASSERT_EQ(m.answers.size(), 1u);
    EXPECT_EQ(m.answers[0].type, TYPE_A);
    EXPECT_TRUE(SameName(m.answers[0].name, MakeName({"HOST", "Local"})));
}

TEST(DnsMessage, MalformedMessagesAreRefused) {
    // A name of four labels of 63 and one more: 4 * 64 + 2 + 1 > 255.
    Bytes longName;
    for (int i = 0; i < 4; ++i) {
        longName.push_back(63);
        longName.insert(longName.end(), 63, 'a');
    }
    // The tail ends the name and adds type and class, so that the length is the only fault.
    longName.insert(longName.end(), {1, 'b', 0, 0, 1, 0, 1});
    // The same length reached through a pointer: 3 * 64 at offset 12, then
    // a question of two labels of 63 before a pointer to it.
    Bytes viaPointer;
    for (int i = 0; i < 3; ++i) {
        viaPointer.push_back(63);
        viaPointer.insert(viaPointer.end(), 63, 'a');
    }
    // This first name has 193 bytes and is legal. The second spells out 128 and reaches 321 with
    // those behind its pointer, so counting only the bytes in place would let it through.
    viaPointer.insert(viaPointer.end(), {0, 0, 1, 0, 1});
    for (int i = 0; i < 2; ++i) {
        viaPointer.push_back(63);
        viaPointer.insert(viaPointer.end(), 63, 'c');
    }
    viaPointer.insert(viaPointer.end(), {0xC0, 12, 0, 1, 0, 1});

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The forward pointer leads to offset 18, where a valid root name stands, so only its
    // direction is wrong. The SRV data is three two-byte fields with no target. The PTR name takes
    // three bytes against stated lengths of 4 and 2.
    const Case cases[] = {
        {"shorter than the header", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"a question counted but missing", Packet(1, 0, {})},
        {"huge counts over a small body", Packet(0xFFFF, 0xFFFF, {0, 0, 1, 0, 1}, 0xFFFF, 0xFFFF)},
        {"a question cut inside its type", Packet(1, 0, {0, 0, 1})},
        {"a label running past the end", Packet(1, 0, {5, 'a', 'b'})},
        {"a name with no end", Packet(1, 0, {1, 'a', 1, 'b'})},
        {"a pointer to itself", Packet(1, 0, {0xC0, 12, 0, 1, 0, 1})},
        {"a pointer forward", Packet(1, 0, {0xC0, 18, 0, 1, 0, 1, 0, 0, 1, 0, 1}) },
        {"two pointers to each other", Packet(2, 0, {0xC0, 18, 0, 1, 0, 1, 0xC0, 12, 0, 1, 0, 1})},
        {"a pointer back to the name's own start", Packet(1, 0, {1, 'a', 0xC0, 12, 0, 1, 0, 1})},
        {"a pointer cut after its first byte", Packet(1, 0, {0xC0})},
        {"a label of 64 (the reserved type 01)", Packet(1, 0, {0x40, 'a', 0, 0, 1, 0, 1})},
        {"a label of the reserved type 10", Packet(1, 0, {0x80, 'a', 0, 0, 1, 0, 1})},
        {"a name over 255 bytes", Packet(1, 0, longName)},
        {"a name over 255 bytes through a pointer", Packet(2, 0, viaPointer)},
        {"a record cut before its length", Packet(0, 1, {0, 0, 1, 0, 1, 0, 0, 0, 1})},
        {"a record's data past the end", Packet(0, 1, {0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 9, 8, 'a'})},
        {"an A record of five bytes", Packet(0, 1, {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 5, 1, 2, 3, 4, 5})},
        {"an SRV record too short for its fields", Packet(0, 1, {0, 0, 33, 0, 1, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 8, 0})},
        {"a PTR whose name ends before its data", Packet(0, 1, {0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 4, 1, 'a', 0, 0})},
        {"a PTR whose name runs past its data", Packet(0, 1, {0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 2, 1, 'a', 0, 0})},
        {"a count of authorities past the end", Packet(0, 0, {0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 0}, 2)},
        {"a count of additionals past the end", Packet(0, 0, {}, 0, 1)},
    };
    for (const Case& c : cases) EXPECT_FALSE(Parses(c.bytes)) << c.what;
}

TEST(DnsName, IsBuiltFromLabelsWithinTheirLimits) {
    std::string name = MakeName({"a", "local"});
    // The literal is split because "\x01a" would be read as the single byte 0x1A, and the length
    // is given to keep the closing zero.
    EXPECT_EQ(name, std::string("\x01" "a\x05local\x00", 9));
    EXPECT_EQ(FirstLabel(name), "a");
    EXPECT_EQ(ParentName(name), MakeName({"local"}));
    EXPECT_FALSE(AppendLabel(&name, std::string(64, 'x')));
    EXPECT_FALSE(AppendLabel(&name, ""));
    // From 9 bytes the name grows by 64 each time, to 73, 137 and 201; a fourth label would make
    // it 265.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(AppendLabel(&name, std::string(63, 'x')));
    EXPECT_FALSE(AppendLabel(&name, std::string(63, 'x')));  // 255 bytes at most
    EXPECT_LE(name.size(), MAX_NAME);
    EXPECT_TRUE(SameName(MakeName({"Plaudo", "LOCAL"}), MakeName({"plaudo", "local"})));
    // The two letters differ only by the bit 0x20 in their second byte, as ASCII cases do, so
    // folding that bit in any byte would wrongly make them equal.
    EXPECT_FALSE(SameName(MakeName({"\xC3\x9C"}), MakeName({"\xC3\xBC"})));  // only ASCII folds
}

}  // namespace
