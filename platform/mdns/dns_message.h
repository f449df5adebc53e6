// DNS messages as multicast DNS uses them: reading one from a datagram and
// writing one with name compression. Plain C++, no system calls: the same
// code runs in every backend that speaks mDNS itself, in the tests and in
// the fuzz target.
//
// Names are held in their uncompressed wire form (length-prefixed labels,
// ending in the empty label), at most 255 bytes, labels at most 63. The
// reader accepts a message only when all of it is well formed and rejects
// every input it cannot read, in time and memory bounded by the input's
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mdns {

inline constexpr std::uint16_t TYPE_A = 1;
inline constexpr std::uint16_t TYPE_PTR = 12;
inline constexpr std::uint16_t TYPE_TXT = 16;
inline constexpr std::uint16_t TYPE_SRV = 33;
inline constexpr std::uint16_t TYPE_ANY = 255;
inline constexpr std::uint16_t CLASS_IN = 1;
// The top bit of a record's class: the record replaces what a cache holds
// for its name and type. Of a question's class: a unicast answer is asked for.
inline constexpr std::uint16_t CLASS_TOP_BIT = 0x8000;
// The header flag of a response, and of an authoritative answer.
inline constexpr std::uint16_t FLAG_RESPONSE = 0x8000;
inline constexpr std::uint16_t FLAG_AUTHORITATIVE = 0x0400;

inline constexpr std::size_t MAX_NAME = 255;
inline constexpr std::size_t MAX_LABEL = 63;

// A name in wire form, built from labels. Returns false (and leaves name as
// it was) when a label is empty or too long or the name grows too long.
bool AppendLabel(std::string* name, std::string_view label);
// The name of the labels in order, e.g. {"_plaudo", "_tcp", "local"}.
std::string MakeName(std::initializer_list<std::string_view> labels);
// The first label of a wire-form name; empty for the root name.
std::string_view FirstLabel(std::string_view name);
// The name without its first label.
std::string_view ParentName(std::string_view name);
// Names compare without regard to the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);

struct Question {
    std::string name;
    std::uint16_t type = 0;
    std::uint16_t klass = 0;  // with the unicast-answer bit
};

struct Record {
    std::string name;
    std::uint16_t type = 0;
    std::uint16_t klass = 0;  // with the cache-flush bit
    std::uint32_t ttl = 0;
    // The data with any name in it uncompressed: what compares two records.
    std::string data;
    // Read from data for the types this code uses:
    std::string target;       // PTR, SRV: the name pointed to
    std::uint16_t port = 0;   // SRV
    std::uint32_t address = 0;  // A: the address, network byte order
};

struct Message {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Question> questions;
    std::vector<Record> answers;
    std::vector<Record> authorities;
    std::vector<Record> additionals;

    bool IsResponse() const { return (flags & FLAG_RESPONSE) != 0; }
};

// Reads a whole message. Records of other types are read and dropped, so
// a message's size bounds what is kept. False when anything is malformed:
// a name that loops or points forward, a label over 63 bytes or a name
// over 255, a count or a length past the end, an A record that is not four bytes, an SRV or PTR whose name does not
// fill its data.
bool ParseMessage(const std::uint8_t* data, std::size_t size, Message* message);

// Writes a message into at most limit bytes, compressing names. Sections
// are written in order: questions, answers, authorities, additionals. An
// item that would not fit is left out whole and its Add returns false; the
// items before it stay.
class MessageWriter {
public:
    enum Section { QUESTIONS, ANSWERS, AUTHORITIES, ADDITIONALS };

    MessageWriter(std::uint16_t id, std::uint16_t flags, std::size_t limit);

    bool AddQuestion(std::string_view name, std::uint16_t type, std::uint16_t klass);
    // A record whose data holds no name (A, TXT).
    bool AddRecord(Section section, std::string_view name, std::uint16_t type, std::uint16_t klass,
                   std::uint32_t ttl, std::string_view data);
    bool AddPtr(Section section, std::string_view name, std::uint16_t klass, std::uint32_t ttl,
                std::string_view target);
    bool AddSrv(Section section, std::string_view name, std::uint16_t klass, std::uint32_t ttl, std::uint16_t port,
                std::string_view target);

    // How many items each section holds.
    int Count(Section section) const { return counts_[section]; }
    bool Empty() const { return counts_[0] + counts_[1] + counts_[2] + counts_[3] == 0; }
    // The message with its counts.
    const std::vector<std::uint8_t>& Bytes();

private:
    struct Suffix {
        std::uint16_t offset;
        std::string name;  // the name from that offset on, uncompressed
    };
    bool Begin(Section section);
    void PutName(std::string_view name);
    void Put16(std::uint16_t value);
    void Put32(std::uint32_t value);
    bool Finish(std::size_t start, std::size_t suffixes, Section section);
    bool AddRecordWith(Section section, std::string_view name, std::uint16_t type, std::uint16_t klass,
                       std::uint32_t ttl, std::string_view prefix, std::string_view nameInData);

    std::vector<std::uint8_t> bytes_;
    std::vector<Suffix> suffixes_;
    std::size_t limit_;
    int counts_[4] = {0, 0, 0, 0};
    Section section_ = QUESTIONS;
};

}  // namespace mdns
