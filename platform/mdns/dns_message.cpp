// DNS messages: the reader and the writer.
#include "platform/mdns/dns_message.h"

#include <cstring>

namespace mdns {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened to 32 unsigned bits before its shift. As a plain int, a first byte of 0x80
// or more would be shifted into the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Reads the name that starts at *pos into *name and moves *pos past the
// name's own bytes. Every compression pointer must point before the place
// where the name started or the previous pointer went, so the offsets only
// ever go down and no input can loop.
bool ReadName(const std::uint8_t* data, std::size_t size, std::size_t* pos, std::string* name) {
    name->clear();
    std::size_t p = *pos;
    // The bound that the next pointer must stay below. For a name starting at 40, a pointer to 12
    // is taken and lowers the bound to 12; a second pointer to 12 or beyond then fails.
    std::size_t lowest = p;
    std::size_t end = 0;  // where the name's own bytes end, once known
    for (;;) {
        if (p >= size) return false;
        const std::uint8_t length = data[p];
        // Two set top bits mark a pointer; the other 14 bits are an offset from the start of the
        // message, so C0 0C leads to offset 12.
        if ((length & 0xC0) == 0xC0) {
            if (p + 1 >= size) return false;
            const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | data[p + 1];
            if (target >= lowest) return false;
            // Only the first pointer fixes where the caller reads on, since what follows a jump
            // belongs to an earlier name. Zero can mean "not known" because p + 2 is never zero.
            if (end == 0) end = p + 2;
            lowest = p = target;
            continue;
        }
        if (length & 0xC0) return false;  // the reserved label types
        if (p + 1 + length > size || name->size() + 1 + length + 1 > MAX_NAME) return false;
        // The length byte is copied with its label, the final zero included, so the result is in
        // wire form without further work.
        name->append(reinterpret_cast<const char*>(data + p), 1 + length);
        p += 1 + length;
        if (length == 0) break;
    }
    *pos = end ? end : p;
    return true;
}

bool ReadQuestion(const std::uint8_t* data, std::size_t size, std::size_t* pos, Question* question) {
    if (!ReadName(data, size, pos, &question->name) || *pos + 4 > size) return false;
    question->type = Get16(data + *pos);
    question->klass = Get16(data + *pos + 2);
    *pos += 4;
    return true;
}

// Reads one record; *keep tells whether it is of a type this code uses.
bool ReadRecord(const std::uint8_t* data, std::size_t size, std::size_t* pos, Record* record, bool* keep) {
    // Ten fixed bytes follow the name: type, class, a four-byte TTL and the data length.
    if (!ReadName(data, size, pos, &record->name) || *pos + 10 > size) return false;
    const std::uint8_t* fixed = data + *pos;
    record->type = Get16(fixed);
    record->klass = Get16(fixed + 2);
    record->ttl = Get32(fixed + 4);
    const std::size_t length = Get16(fixed + 8);
    std::size_t p = *pos + 10;
    const std::size_t end = p + length;
    // Checked before the data is touched. The caller's position then moves to the end of the data
    // whatever the type, which is how records of unknown types are stepped over.
    if (end > size) return false;
    *pos = end;
    *keep = true;
    switch (record->type) {
    case TYPE_A:
        if (length != 4) return false;
        record->data.assign(reinterpret_cast<const char*>(data + p), 4);
        std::memcpy(&record->address, data + p, 4);  // stays in network byte order
        return true;
    case TYPE_PTR:
        // The name is read from the whole message, not just the record's data, because its
        // pointers may lead back to earlier records. Passing end as the size keeps the name's own
        // bytes inside this record.
        if (!ReadName(data, end, &p, &record->target) || p != end) return false;
        record->data = record->target;
        return true;
    case TYPE_SRV:
        // Six fixed bytes, the last two of them the port, and at least one byte for the name.
        if (length < 7) return false;
        record->port = Get16(data + p + 4);
        record->data.assign(reinterpret_cast<const char*>(data + p), 6);
        p += 6;
        if (!ReadName(data, end, &p, &record->target) || p != end) return false;
        // The expanded name is stored instead of the raw bytes, so two equal records compare equal
        // even when their messages compressed them differently.
        record->data += record->target;
        return true;
    case TYPE_TXT:
        record->data.assign(reinterpret_cast<const char*>(data + p), length);
        return true;
    default:
        *keep = false;
        return true;
    }
}

bool ReadRecords(const std::uint8_t* data, std::size_t size, std::size_t* pos, int count,
                 std::vector<Record>* records) {
    // No space is reserved from count, which is just a claim in the header. A count that is too
    // high fails once the data runs out.
    Record record;
    for (int i = 0; i < count; ++i) {
        bool keep = false;
        if (!ReadRecord(data, size, pos, &record, &keep)) return false;
        if (keep) records->push_back(std::move(record));
        // Clears what the last record left, moved from or dropped; otherwise the port of an SRV
        // record would show up in a TXT record after it.
        record = Record{};
    }
    return true;
}

}  // namespace

bool AppendLabel(std::string* name, std::string_view label) {
    if (label.empty() || label.size() > MAX_LABEL) return false;
    // The terminator comes off so that the label can follow the earlier ones. An empty string and
    // the root name both work as a start, and the failure path below puts the terminator back.
    if (!name->empty() && name->back() == '\0') name->pop_back();
    if (name->size() + 1 + label.size() + 1 > MAX_NAME) {
        name->push_back('\0');
        return false;
    }
    name->push_back(static_cast<char>(label.size()));
    name->append(label);
    name->push_back('\0');
    return true;
}

// Starts from the root name and grows it label by label: {"_tcp", "local"} gives 4 _tcp 5 local 0,
// 12 bytes. A label that AppendLabel refuses is left out without notice.
std::string MakeName(std::initializer_list<std::string_view> labels) {
    std::string name(1, '\0');
    for (std::string_view label : labels) AppendLabel(&name, label);
    return name;
}

// The result is a view into name's storage and must not outlive it. A name shorter than its length
// byte claims gives an empty view.
std::string_view FirstLabel(std::string_view name) {
    if (name.empty() || name.size() < 1u + static_cast<unsigned char>(name[0])) return {};
    return name.substr(1, static_cast<unsigned char>(name[0]));
}

// The root name is its own parent, so a loop that climbs must stop there itself.
std::string_view ParentName(std::string_view name) {
    if (name.empty() || name[0] == '\0') return name;
    const std::size_t skip = 1u + static_cast<unsigned char>(name[0]);
    return skip < name.size() ? name.substr(skip) : std::string_view{};
}

// The length bytes are at most 63, below every letter, so comparing the
// whole wire form with letters folded compares the labels.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// On failure the message may already hold the items read before the bad one, so its contents count
// only when this returns true.
bool ParseMessage(const std::uint8_t* data, std::size_t size, Message* message) {
    *message = Message{};
    if (!data || size < 12) return false;
    message->id = Get16(data);
    message->flags = Get16(data + 2);
    const int counts[4] = {Get16(data + 4), Get16(data + 6), Get16(data + 8), Get16(data + 10)};
    std::size_t pos = 12;
    Question question;
    for (int i = 0; i < counts[0]; ++i) {
        if (!ReadQuestion(data, size, &pos, &question)) return false;
        message->questions.push_back(std::move(question));
    }
    // The sections follow one another with no marker between them; the shared position and the
    // left-to-right order of && keep them in step.
    return ReadRecords(data, size, &pos, counts[1], &message->answers) &&
           ReadRecords(data, size, &pos, counts[2], &message->authorities) &&
           ReadRecords(data, size, &pos, counts[3], &message->additionals);
}

MessageWriter::MessageWriter(std::uint16_t id, std::uint16_t flags, std::size_t limit) : limit_(limit) {
    bytes_.reserve(limit < 1500 ? limit : 1500);
    Put16(id);
    Put16(flags);
    // Room for the four counts, which Bytes fills in.
    for (int i = 0; i < 4; ++i) Put16(0);
}

bool MessageWriter::Begin(Section section) {
    if (section < section_) return false;
    // The section stays advanced even when Finish later drops the item for lack of room, so
    // earlier sections are closed from here on.
    section_ = section;
    return true;
}

void MessageWriter::Put16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value));
}

void MessageWriter::Put32(std::uint32_t value) {
    Put16(static_cast<std::uint16_t>(value >> 16));
    Put16(static_cast<std::uint16_t>(value));
}

// Writes the name, ending in a pointer to the longest of its suffixes that
// the message holds already (spelled alike: names keep their case); the
// suffixes written out become targets.
void MessageWriter::PutName(std::string_view name) {
    std::string_view rest = name;
    // With "_tcp.local" written at offset 12, its suffixes are noted at 12 and 17. A later
    // "a._tcp.local" then becomes the label "a" and the pointer C0 0C. The name must be complete
    // wire form, as its length bytes are trusted here.
    while (!rest.empty() && rest[0] != '\0') {
        for (const Suffix& suffix : suffixes_) {
            if (suffix.name == rest) {
                Put16(static_cast<std::uint16_t>(0xC000 | suffix.offset));
                return;
            }
        }
        // A pointer has 14 bits for its offset, so names from 0x4000 on can't be targets.
        if (bytes_.size() < 0x4000)
            suffixes_.push_back({static_cast<std::uint16_t>(bytes_.size()), std::string(rest)});
        const std::size_t label = 1u + static_cast<unsigned char>(rest[0]);
        bytes_.insert(bytes_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(label));
        rest.remove_prefix(label);
    }
    bytes_.push_back(0);
}

// Items are written first and measured afterwards, since compression decides their size. The
// suffixes noted for a dropped item must go with its bytes, or later names would point at whatever
// is written there next.
bool MessageWriter::Finish(std::size_t start, std::size_t suffixes, Section section) {
    if (bytes_.size() > limit_) {
        bytes_.resize(start);
        suffixes_.resize(suffixes);
        return false;
    }
    ++counts_[section];
    return true;
}

bool MessageWriter::AddQuestion(std::string_view name, std::uint16_t type, std::uint16_t klass) {
    if (!Begin(QUESTIONS)) return false;
    const std::size_t start = bytes_.size(), suffixes = suffixes_.size();
    PutName(name);
    Put16(type);
    Put16(klass);
    return Finish(start, suffixes, QUESTIONS);
}

bool MessageWriter::AddRecordWith(Section section, std::string_view name, std::uint16_t type,
                                  std::uint16_t klass, std::uint32_t ttl, std::string_view prefix,
                                  std::string_view nameInData) {
    if (section == QUESTIONS || !Begin(section)) return false;
    const std::size_t start = bytes_.size(), suffixes = suffixes_.size();
    PutName(name);
    Put16(type);
    Put16(klass);
    Put32(ttl);
    // The data length is known only after the name in it has been compressed, so its place is held
    // with zero and patched below.
    const std::size_t lengthAt = bytes_.size();
    Put16(0);
    bytes_.insert(bytes_.end(), prefix.begin(), prefix.end());
    // Empty means that the data has no name; the root name is one zero byte, not empty, and is
    // written.
    if (!nameInData.empty()) PutName(nameInData);
    const std::size_t length = bytes_.size() - lengthAt - 2;
    if (length > 0xFFFF) {
        bytes_.resize(start);
        suffixes_.resize(suffixes);
        return false;
    }
    bytes_[lengthAt] = static_cast<std::uint8_t>(length >> 8);
    bytes_[lengthAt + 1] = static_cast<std::uint8_t>(length);
    return Finish(start, suffixes, section);
}

bool MessageWriter::AddRecord(Section section, std::string_view name, std::uint16_t type, std::uint16_t klass,
                              std::uint32_t ttl, std::string_view data) {
    return AddRecordWith(section, name, type, klass, ttl, data, {});
}

bool MessageWriter::AddPtr(Section section, std::string_view name, std::uint16_t klass, std::uint32_t ttl,
                           std::string_view target) {
    return AddRecordWith(section, name, TYPE_PTR, klass, ttl, {}, target);
}

bool MessageWriter::AddSrv(Section section, std::string_view name, std::uint16_t klass, std::uint32_t ttl,
                           std::uint16_t port, std::string_view target) {
    // The four bytes before the port stay zero. The port goes high byte first: 5000 is 0x1388,
    // sent as 13 88.
    const char fixed[6] = {0, 0, 0, 0, static_cast<char>(port >> 8), static_cast<char>(port)};
    // The length is given explicitly because the leading zeros would end a C string at once.
    return AddRecordWith(section, name, TYPE_SRV, klass, ttl, std::string_view(fixed, 6), target);
}

// The counts are written anew on each call, so items may still be added after one. The reference
// is to the writer's own buffer, which later additions change.
const std::vector<std::uint8_t>& MessageWriter::Bytes() {
    for (int i = 0; i < 4; ++i) {
        bytes_[4 + 2 * i] = static_cast<std::uint8_t>(counts_[i] >> 8);
        bytes_[5 + 2 * i] = static_cast<std::uint8_t>(counts_[i]);
    }
    return bytes_;
}

}  // namespace mdns
