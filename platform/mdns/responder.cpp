// The responder and querier: probing, announcing, answering, goodbyes,
// and the browse's list of relays.
#include "platform/mdns/responder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

namespace mdns {
namespace {

// Stands both for "no time set" in due times, where it is later than every real time, and for "not
// sent yet" in the last-answer times. The latter must be tested by equality before subtracting, as
// Answer does.
constexpr Clock NEVER = std::numeric_limits<Clock>::max();
constexpr Clock PROBE_INTERVAL = 250;
constexpr Clock ANNOUNCE_INTERVAL = 1000;
constexpr Clock BROWSE_INTERVAL_MOST = 30000;
constexpr Clock GOODBYE_DELAY = 1000;
// How long an entry of the browse may go without both a target and an address before Expire drops
// it.
constexpr Clock UNRESOLVED_KEPT = 5000;
// Short, because a plain DNS querier doesn't listen for goodbyes and would keep a longer-lived
// record after the relay has gone.
constexpr std::uint32_t LEGACY_TTL = 10;
// The operation and result bits of the DNS flags. Receive wants them all zero in a response; for a
// query it looks at the operation bits alone.
constexpr std::uint16_t OPCODE_AND_RCODE = 0x780F;

// Built on first use and kept, so it doesn't depend on the order in which static objects of
// different files are initialised.
const std::string& ServiceType() {
    static const std::string name = MakeName({"_plaudo", "_tcp", "local"});
    return name;
}

const std::string& TypesName() {
    static const std::string name = MakeName({"_services", "_dns-sd", "_udp", "local"});
    return name;
}

// One TXT string in wire form: the leading byte 9 is the length of "txtvers=1". If the text
// changes, the length must change with it.
constexpr std::string_view TXT_DATA = "\x09txtvers=1";

// Wire form of SRV data: priority and weight, both zero, then the port high byte first, then the
// target name. Port 8000 (0x1F40) becomes the bytes 1F 40 at offsets 4 and 5.
std::string SrvData(std::uint16_t port, std::string_view target) {
    std::string data(4, '\0');
    data.push_back(static_cast<char>(port >> 8));
    data.push_back(static_cast<char>(port));
    data.append(target);
    return data;
}

// Priority, weight and port must match byte for byte, but the target is compared as a name by
// SameName. The size tests come first because substr(6) throws on data shorter than six bytes.
bool SameSrv(const std::string& a, const std::string& b) {
    return a.size() == b.size() && a.size() >= 6 && a.compare(0, 6, b, 0, 6) == 0 &&
           SameName(std::string_view(a).substr(6), std::string_view(b).substr(6));
}

// The bytes are copied as they lie in memory, with no swap, so addresses are held in network order
// throughout. FoundRelays relies on this too when it reads the first byte.
std::string AddressData(std::uint32_t address) {
    std::string data(4, '\0');
    std::memcpy(data.data(), &address, 4);
    return data;
}

bool AnswersType(std::uint16_t asked, std::uint16_t type) { return asked == type || asked == TYPE_ANY; }

// The label cut to leave room for suffix, before a character that would
// not fit whole.
std::string WithSuffix(std::string_view base, std::string_view suffix) {
    std::size_t keep = base.size();
    // With a base of 63 bytes and the suffix " #2", keep becomes 60. If byte 60 is a UTF-8
    // continuation byte (10xxxxxx), the cut moves back to the lead byte of that character, which
    // is then dropped whole.
    if (keep + suffix.size() > MAX_LABEL) {
        keep = MAX_LABEL > suffix.size() ? MAX_LABEL - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    }
    return std::string(base.substr(0, keep)) + std::string(suffix);
}

std::string Joined(const char* text, int number) {
    std::string joined(text);
    joined += std::to_string(number);
    return joined;
}

// A probe's records for one name, in the order that decides a tie: class,
// type, then data.
using Claimed = std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string>>;

// Takes its argument by value, so the caller's list keeps its order.
Claimed Sorted(Claimed records) {
    std::sort(records.begin(), records.end());
    return records;
}

}  // namespace

// hostName_ is made from hostBase_, so hostBase_ must be declared before it in the class: members
// are initialised in order of declaration, not in the order written here. A seed of zero is
// replaced by 1.
Responder::Responder(std::string_view hostLabel, std::uint32_t seed)
    : hostBase_(hostLabel.empty() ? "plaudo" : std::string(hostLabel.substr(0, MAX_LABEL))),
      hostName_(MakeName({hostBase_, "local"})),
      random_(seed ? seed : 1) {}

// Yields 0 to most, both included. It spreads out hosts that start at the same moment, so that
// their probes and first queries don't collide.
Clock Responder::Jitter(Clock most) { return random_() % (most + 1); }

bool Responder::IsOurAddress(std::uint32_t address) const {
    for (const Interface& i : interfaces_)
        if (i.address == address) return true;
    return false;
}

// Index of the first interface whose subnet holds the address, or -1. The index is good only until
// SetInterfaces replaces the list.
int Responder::NearInterface(std::uint32_t address) const {
    for (std::size_t i = 0; i < interfaces_.size(); ++i)
        if ((interfaces_[i].address & interfaces_[i].netmask) == (address & interfaces_[i].netmask))
            return static_cast<int>(i);
    return -1;
}

void Responder::SetInterfaces(const std::vector<Interface>& interfaces, Clock now) {
    bool added = false;
    // Must run before the list is replaced, since IsOurAddress looks at the old one. Only an
    // address that was not there before counts; losing one, or getting the same list again, causes
    // no traffic.
    for (const Interface& i : interfaces)
        if (!IsOurAddress(i.address)) added = true;
    interfaces_ = interfaces;
    if (!added) return;
    for (Service& service : services_) {
        if (service.state == PROBING) {
            // A relay still probing keeps its step and is at most brought forward; min never
            // delays it.
            service.due = std::min(service.due, now + Jitter(PROBE_INTERVAL));
        } else {
            // A name already claimed is announced again, without new probes, so that hosts on the
            // new network hear of it.
            service.state = ANNOUNCING;
            service.step = 0;
            service.due = now;
        }
    }
    // Start over with a query at once and the short interval, because the interval may have grown
    // to 30 seconds and the new network has not been asked yet.
    if (browsing_) {
        nextBrowseQuery_ = now;
        browseInterval_ = 1000;
    }
}

// Queues nothing itself: it sets the state and a due time, and Tick sends the probes and
// announcements. An onlyAddress of 0 means every interface. The id returned is what Withdraw and
// LabelOf take; it stays valid when other relays are removed, unlike an index into services_.
int Responder::Announce(std::string_view label, std::uint16_t port, Clock now, std::uint32_t onlyAddress) {
    Service service;
    service.id = ++lastId_;
    // The base keeps the label as asked for. Rename builds each new label from it, so suffixes
    // don't pile up.
    service.base = label.empty() ? std::string("Plaudo") : std::string(label.substr(0, MAX_LABEL));
    service.label = service.base;
    service.name = MakeName({service.label, "_plaudo", "_tcp", "local"});
    service.port = port;
    service.onlyAddress = onlyAddress;
    service.renames = 0;
    std::fill(std::begin(service.lastAnswer), std::end(service.lastAnswer), NEVER);
    services_.push_back(std::move(service));
    RestartProbing(services_.back(), now, 0);
    return services_.back().id;
}

// Queues goodbyes, which are the relay's records with a TTL of 0, and forgets the relay. An
// unknown id does nothing, and a relay that is probing leaves without a goodbye.
void Responder::Withdraw(int id) {
    const auto it = std::find_if(services_.begin(), services_.end(), [id](const Service& s) { return s.id == id; });
    if (it == services_.end()) return;
    if (it->state != PROBING) {
        const int index = static_cast<int>(it - services_.begin());
        // The host's address record is not among these, because the other relays of this responder
        // point to the same host name.
        const std::vector<Item> items = {{SERVICE_PTR, index, false}, {SERVICE_SRV, index, false},
                                         {SERVICE_TXT, index, false}};
        for (std::size_t i = 0; i < interfaces_.size(); ++i) {
            Datagram goodbye;
            if (Render(items, static_cast<int>(i), 0, true, 0, nullptr, &goodbye)) outbox_.push_back(std::move(goodbye));
        }
    }
    // Only after rendering, because the items refer to the relay by its index in services_. The
    // datagrams in the outbox hold finished bytes and don't need it any more.
    services_.erase(it);
}

std::string Responder::LabelOf(int id) const {
    for (const Service& s : services_)
        if (s.id == id) return s.label;
    return {};
}

// Back to step 0, so all three probes are sent again before the name is used. With 16 renames
// behind it and no delay asked for, a relay probes 5000 to 5250 ms from now.
void Responder::RestartProbing(Service& service, Clock now, Clock delay) {
    service.state = PROBING;
    service.step = 0;
    // After many conflicts in a row, probe more slowly.
    if (service.renames > 15) delay = std::max<Clock>(delay, 5000);
    service.due = now + delay + Jitter(PROBE_INTERVAL);
}

// Another name for a relay whose name is taken: its port first, then a
// number.
void Responder::Rename(Service& service, Clock now) {
    ++service.renames;
    const std::string port = Joined(":", service.port);
    const bool hasPort = service.base.size() >= port.size() &&
                         service.base.compare(service.base.size() - port.size(), port.size(), port) == 0;
    // With base "Den" and port 8000 the labels run "Den:8000", "Den:8000 #2", "Den:8000 #3". A
    // base that already ends in ":8000" skips the first form and goes straight to " #2", then "
    // #3".
    if (hasPort)
        service.label = WithSuffix(service.base, Joined(" #", service.renames + 1));
    else if (service.renames == 1)
        service.label = WithSuffix(service.base, port);
    else
        service.label = WithSuffix(service.base, port + Joined(" #", service.renames));
    service.name = MakeName({service.label, "_plaudo", "_tcp", "local"});
    RestartProbing(service, now, 0);
}

void Responder::RenameHost(Clock now) {
    ++hostRenames_;
    // The first rename gives "-2", as hostRenames_ is then 1. The suffix is put on hostBase_, not
    // on the current name.
    hostName_ = MakeName({WithSuffix(hostBase_, Joined("-", hostRenames_ + 1)), "local"});
    // Each relay's SRV record points to the host name, and the host name is probed together with
    // the relays, so all of them go back to probing.
    for (Service& service : services_) RestartProbing(service, now, 0);
}

// Asks for any record of the relay's name and of the host name, and puts the records we mean to
// use in the authority section. Another host probing at the same time compares those to settle the
// tie, as LosesTieBreak does here.
void Responder::Probe(Service& service, Clock) {
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
        if (service.onlyAddress && interfaces_[i].address != service.onlyAddress) continue;
        MessageWriter writer(0, 0, MAX_SENT);
        writer.AddQuestion(service.name, TYPE_ANY, CLASS_IN);
        writer.AddQuestion(hostName_, TYPE_ANY, CLASS_IN);
        // The class goes without its top bit: the names are not ours yet, so others must not be
        // told to flush what they have cached.
        writer.AddSrv(MessageWriter::AUTHORITIES, service.name, CLASS_IN, RECORD_TTL, service.port, hostName_);
        writer.AddRecord(MessageWriter::AUTHORITIES, service.name, TYPE_TXT, CLASS_IN, RECORD_TTL, TXT_DATA);
        writer.AddRecord(MessageWriter::AUTHORITIES, hostName_, TYPE_A, CLASS_IN, RECORD_TTL,
                         AddressData(interfaces_[i].address));
        outbox_.push_back({writer.Bytes(), static_cast<int>(i), 0, 0});
    }
}

void Responder::Announcement(Service& service) {
    // The index comes from pointer arithmetic, so the argument must be an element of services_
    // itself, not a copy.
    const int index = static_cast<int>(&service - services_.data());
    const std::vector<Item> items = {{SERVICE_PTR, index, false},
                                     {SERVICE_SRV, index, false},
                                     {SERVICE_TXT, index, false},
                                     {HOST_A, -1, false}};
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
        if (service.onlyAddress && interfaces_[i].address != service.onlyAddress) continue;
        Datagram announcement;
        if (Render(items, static_cast<int>(i), RECORD_TTL, true, 0, nullptr, &announcement))
            outbox_.push_back(std::move(announcement));
    }
}

// A relay on one address is spoken of only on the interface that has it.
bool Responder::OnInterface(const Item& item, int iface) const {
    // Items with service -1 are about the host and belong on every interface.
    if (item.service < 0) return true;
    const std::uint32_t only = services_[item.service].onlyAddress;
    return only == 0 || interfaces_[iface].address == only;
}

bool Responder::AddItem(MessageWriter& writer, const Item& item, int iface, std::uint32_t ttl, bool flush,
                        MessageWriter::Section section) const {
    // The top bit tells listeners to replace what they have cached for that name and type. It goes
    // on SRV, TXT and A, which have one owner. The PTR records are shared by all hosts that offer
    // the service, and flushing them would wipe out the other hosts' relays.
    const std::uint16_t unique = flush ? CLASS_IN | CLASS_TOP_BIT : CLASS_IN;
    switch (item.kind) {
    case SERVICE_PTR:
        return writer.AddPtr(section, ServiceType(), CLASS_IN, ttl, services_[item.service].name);
    case SERVICE_SRV:
        return writer.AddSrv(section, services_[item.service].name, unique, ttl, services_[item.service].port,
                             hostName_);
    case SERVICE_TXT:
        return writer.AddRecord(section, services_[item.service].name, TYPE_TXT, unique, ttl, TXT_DATA);
    case HOST_A:
        // The address is that of the interface being written for, which is why messages are
        // rendered separately for each interface.
        return writer.AddRecord(section, hostName_, TYPE_A, unique, ttl,
                                AddressData(interfaces_[iface].address));
    case TYPE_PTR_OF_TYPES:
        return writer.AddPtr(section, TypesName(), CLASS_IN, ttl, ServiceType());
    }
    return false;
}

// Writes the items that belong on the interface; false when no answer
// among them does.
bool Responder::Render(const std::vector<Item>& items, int iface, std::uint32_t ttl, bool flush,
                       std::uint16_t id, const Message* questions, Datagram* out) const {
    MessageWriter writer(id, FLAG_RESPONSE | FLAG_AUTHORITATIVE, MAX_SENT);
    // Only the plain DNS reply repeats the questions; messages to the group pass null.
    if (questions)
        for (const Question& q : questions->questions) writer.AddQuestion(q.name, q.type, q.klass);
    for (const Item& item : items)
        if (!item.additional && OnInterface(item, iface))
            AddItem(writer, item, iface, ttl, flush, MessageWriter::ANSWERS);
    // Additionals alone are not worth a message. On false, out is left untouched.
    if (writer.Count(MessageWriter::ANSWERS) == 0) return false;
    for (const Item& item : items)
        if (item.additional && OnInterface(item, iface))
            AddItem(writer, item, iface, ttl, flush, MessageWriter::ADDITIONALS);
    out->bytes = writer.Bytes();
    out->iface = iface;
    return true;
}

// Compares a received record with what we would say ourselves. SAME covers our own messages heard
// back from the group as well as another host giving identical data. A goodbye claims nothing, so
// a TTL of 0 is never a conflict.
Responder::Claim Responder::Check(const Record& record) const {
    if (record.ttl == 0) return NOT_OURS;
    // An address of any of our interfaces counts, not just that of the interface the message came
    // in on.
    if (record.type == TYPE_A && SameName(record.name, hostName_))
        return IsOurAddress(record.address) ? SAME : CONFLICT;
    for (const Service& service : services_) {
        if (!SameName(record.name, service.name)) continue;
        if (record.type == TYPE_SRV) return SameSrv(record.data, SrvData(service.port, hostName_)) ? SAME : CONFLICT;
        if (record.type == TYPE_TXT) return record.data == TXT_DATA ? SAME : CONFLICT;
    }
    return NOT_OURS;
}

// Two hosts probing for one name at once: the one whose records sort later
// keeps it; the other waits a second and probes again. A probe that claims
// our host name only with addresses of ours is one of our own processes.
bool Responder::LosesTieBreak(const Service& service, const Message& probe) const {
    const auto compare = [&](const std::string& name, Claimed ours, bool host) {
        Claimed theirs;
        bool foreign = false;
        for (const Record& r : probe.authorities) {
            if (!SameName(r.name, name)) continue;
            // The top bit of the class is cleared, so that it can't decide the order.
            theirs.emplace_back(r.klass & ~CLASS_TOP_BIT, r.type, r.data);
            if (r.type != TYPE_A || !IsOurAddress(r.address)) foreign = true;
        }
        if (theirs.empty() || (host && !foreign)) return false;
        // The lists compare record by record once sorted. TXT (type 16) comes before SRV (33) and
        // is equal between two of our kind, so the SRV data decides: port 8000 (1F 40) sorts
        // before 8001 (1F 41), and the host with 8000 gives way. Equal lists lose nothing. Strings
        // compare as unsigned bytes, which the order needs.
        return Sorted(ours) < Sorted(theirs);
    };
    Claimed ours = {{CLASS_IN, TYPE_SRV, SrvData(service.port, hostName_)}, {CLASS_IN, TYPE_TXT, std::string(TXT_DATA)}};
    if (compare(service.name, ours, false)) return true;
    Claimed host;
    for (const Interface& i : interfaces_) host.emplace_back(CLASS_IN, TYPE_A, AddressData(i.address));
    return compare(hostName_, host, true);
}

void Responder::Receive(const std::uint8_t* data, std::size_t size, std::uint32_t fromAddress,
                        std::uint16_t fromPort, Clock now) {
    // Multicast DNS is for the link: nothing from beyond our subnets.
    if (NearInterface(fromAddress) < 0 && !IsOurAddress(fromAddress)) return;
    Message message;
    if (!ParseMessage(data, size, &message)) return;
    if (message.IsResponse()) {
        // Responses count only when sent from the multicast DNS port. Queries from other ports are
        // let through, and Answer treats them differently.
        if (fromPort != PORT || (message.flags & OPCODE_AND_RCODE) != 0) return;
        ReceiveResponse(message, now);
    } else {
        if ((message.flags & 0x7800) != 0) return;
        ReceiveQuery(message, fromAddress, fromPort, now);
    }
}

void Responder::ReceiveResponse(const Message& response, Clock now) {
    // Conflicts are gathered first and acted on after the loop. Renaming halfway would change the
    // names that Check compares the remaining records with.
    bool hostTaken = false;
    std::vector<int> taken;
    for (const std::vector<Record>* section : {&response.answers, &response.additionals}) {
        for (const Record& record : *section) {
            if (Check(record) != CONFLICT) continue;
            if (record.type == TYPE_A) {
                hostTaken = true;
                continue;
            }
            for (const Service& s : services_)
                if (SameName(record.name, s.name) && std::find(taken.begin(), taken.end(), s.id) == taken.end())
                    taken.push_back(s.id);
        }
    }
    if (hostTaken) {
        // While any name is still being claimed the host name goes; once
        // everything is claimed, probe again first.
        const bool probing = std::any_of(services_.begin(), services_.end(), [](const Service& s) { return s.state == PROBING; });
        if (probing)
            RenameHost(now);
        else
            for (Service& s : services_) RestartProbing(s, now, 0);
    }
    // A name lost while probing is changed at once. One already claimed is probed again first, and
    // is changed only if the conflict turns up again during that.
    for (Service& s : services_) {
        if (std::find(taken.begin(), taken.end(), s.id) == taken.end()) continue;
        if (s.state == PROBING)
            Rename(s, now);
        else
            RestartProbing(s, now, 0);
    }

    if (!browsing_) return;
    // Names first, then where they are, then the addresses: a response
    // that holds all three fills an entry in one go.
    for (std::uint16_t type : {TYPE_PTR, TYPE_SRV, TYPE_A})
        for (const std::vector<Record>* section : {&response.answers, &response.additionals})
            for (const Record& record : *section)
                if (record.type == type) Learn(record, now);
}

void Responder::ReceiveQuery(const Message& query, std::uint32_t fromAddress, std::uint16_t fromPort, Clock now) {
    // A query with records in its authority section is a probe: another host is about to claim the
    // names it asks for.
    const bool probe = !query.authorities.empty();
    if (probe) {
        for (Service& s : services_)
            if (s.state == PROBING && LosesTieBreak(s, query)) RestartProbing(s, now, 1000);
    }
    std::vector<Item> items;
    // The host name is probed along with each relay, so it may be answered for once at least one
    // relay is past probing.
    bool hostClaimed = false;
    for (int i = 0; i < static_cast<int>(services_.size()); ++i)
        if (services_[i].state != PROBING) hostClaimed = true;
    for (const Question& q : query.questions) {
        const std::uint16_t klass = q.klass & ~CLASS_TOP_BIT;
        // The number for class ANY is the same as for type ANY, 255, so TYPE_ANY serves for both.
        if (klass != CLASS_IN && klass != TYPE_ANY) continue;
        for (int i = 0; i < static_cast<int>(services_.size()); ++i) {
            const Service& s = services_[i];
            if (s.state == PROBING) continue;
            if (SameName(q.name, ServiceType()) && AnswersType(q.type, TYPE_PTR)) {
                items.push_back({SERVICE_PTR, i, false});
                // The records a browser would have to ask for next go along as additionals, which
                // saves it further queries. With several relays HOST_A is added more than once;
                // Answer removes the repeats.
                items.push_back({SERVICE_SRV, i, true});
                items.push_back({SERVICE_TXT, i, true});
                items.push_back({HOST_A, -1, true});
            }
            if (SameName(q.name, s.name)) {
                if (AnswersType(q.type, TYPE_SRV)) {
                    items.push_back({SERVICE_SRV, i, false});
                    items.push_back({HOST_A, -1, true});
                }
                if (AnswersType(q.type, TYPE_TXT)) items.push_back({SERVICE_TXT, i, false});
            }
        }
        if (!hostClaimed) continue;
        if (SameName(q.name, TypesName()) && AnswersType(q.type, TYPE_PTR)) items.push_back({TYPE_PTR_OF_TYPES, -1, false});
        if (SameName(q.name, hostName_) && AnswersType(q.type, TYPE_A)) items.push_back({HOST_A, -1, false});
    }
    if (!items.empty()) Answer(items, fromAddress, fromPort, query, now, probe);
}

void Responder::Answer(const std::vector<Item>& items, std::uint32_t fromAddress, std::uint16_t fromPort,
                       const Message& query, Clock now, bool probe) {
    // Each record once: as an answer when it is one, else as an additional.
    std::vector<Item> unique;
    for (const Item& item : items) {
        const auto same = [&](const Item& other) { return other.kind == item.kind && other.service == item.service; };
        // If a query asks for both the service type and the host's address, HOST_A is listed as an
        // additional and as an answer. It is then kept once, as an answer, whichever came first.
        const bool answered = !item.additional || std::any_of(items.begin(), items.end(), [&](const Item& o) {
            return same(o) && !o.additional;
        });
        if (std::none_of(unique.begin(), unique.end(), same)) unique.push_back({item.kind, item.service, !answered});
    }
    const int near = NearInterface(fromAddress);

    // A querier on another port is not a multicast DNS host: it gets a
    // plain DNS answer to where it asked from.
    if (fromPort != PORT) {
        if (lastLegacyAnswer_ != NEVER && now - lastLegacyAnswer_ < 100) return;  // no flood of replies
        // One time is shared by all such queriers, so a second one within 100 ms gets no reply
        // either.
        lastLegacyAnswer_ = now;
        Datagram reply;
        // The query's id and questions are repeated, because a plain DNS client matches its reply
        // by them. There is no flush bit, which such a client doesn't know.
        if (interfaces_.empty() || !Render(unique, near >= 0 ? near : 0, LEGACY_TTL, false, query.id, &query, &reply))
            return;
        // Render filled in an interface index; -1 marks a reply that goes to toAddress and toPort
        // instead.
        reply.iface = -1;
        reply.toAddress = fromAddress;
        reply.toPort = fromPort;
        outbox_.push_back(std::move(reply));
        return;
    }

    // On the group, no record more than once a second (every 250 ms for
    // the answers that defend a name against a probe).
    const Clock least = probe ? PROBE_INTERVAL : 1000;
    const auto recent = [&](Clock last) { return last != NEVER && now - last < least; };
    std::vector<Item> sent;
    for (const Item& item : unique) {
        if (!item.additional) {
            // The two host kinds share one time. The others index lastAnswer by their distance
            // from SERVICE_PTR, so SERVICE_PTR, SERVICE_SRV and SERVICE_TXT must stay consecutive,
            // and lastAnswer must have room for all three.
            Clock& last = item.kind == HOST_A || item.kind == TYPE_PTR_OF_TYPES
                              ? lastHostAnswer_
                              : services_[item.service].lastAnswer[item.kind - SERVICE_PTR];
            if (recent(last)) continue;
        }
        sent.push_back(item);
    }
    if (std::none_of(sent.begin(), sent.end(), [](const Item& i) { return !i.additional; })) return;
    // The times are set in a second pass. If they were set in the loop above, HOST_A and
    // TYPE_PTR_OF_TYPES in one answer would block each other through the time they share.
    for (const Item& item : sent) {
        if (item.additional) continue;
        if (item.kind == HOST_A || item.kind == TYPE_PTR_OF_TYPES)
            lastHostAnswer_ = now;
        else
            services_[item.service].lastAnswer[item.kind - SERVICE_PTR] = now;
    }
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
        if (near >= 0 && static_cast<int>(i) != near) continue;
        Datagram answer;
        if (Render(sent, static_cast<int>(i), RECORD_TTL, true, 0, nullptr, &answer)) outbox_.push_back(std::move(answer));
    }
}

void Responder::StartBrowse(Clock now) {
    browsing_ = true;
    // The first query leaves 20 to 120 ms from now, so that programs started together don't all
    // ask at once.
    nextBrowseQuery_ = now + 20 + Jitter(100);
    browseInterval_ = 1000;
}

void Responder::EndBrowse() {
    browsing_ = false;
    if (!entries_.empty()) Changed();
    entries_.clear();
}

namespace {
// A goodbye lets the record live one more second; otherwise the TTL is turned from seconds into
// milliseconds. Widening to Clock before multiplying keeps a large TTL from overflowing 32 bits.
Clock Expiry(Clock now, std::uint32_t ttl) { return ttl == 0 ? now + GOODBYE_DELAY : now + Clock{ttl} * 1000; }
// At 80% of the lifetime: a TTL of 120 expires after 120000 ms and is asked for again after 96000.
// A goodbye is not refreshed.
Clock Refresh(Clock now, std::uint32_t ttl) { return ttl == 0 ? NEVER : now + Clock{ttl} * 800; }
}  // namespace

void Responder::Learn(const Record& record, Clock now) {
    if (record.type == TYPE_PTR) {
        // The target must also be a direct child of the service type, so a PTR can't put an
        // unrelated name in the list.
        if (!SameName(record.name, ServiceType()) || !SameName(ParentName(record.target), ServiceType())) return;
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return SameName(e.name, record.target); });
        if (it == entries_.end()) {
            // A goodbye for an unknown relay creates nothing, and MAX_FOUND bounds the list
            // however many names the network offers.
            if (record.ttl == 0 || static_cast<int>(entries_.size()) >= MAX_FOUND) return;
            Entry entry{};
            entry.name = record.target;
            // Due at once: unless SRV and A records bring the rest first, the next Tick asks for
            // it.
            entry.unresolvedSince = entry.nextAsk = now;
            entries_.push_back(std::move(entry));
            it = entries_.end() - 1;
        }
        it->ptrExpires = Expiry(now, record.ttl);
        return;
    }
    // Goes through all entries without stopping, because several relays can run on one host and a
    // single A record then fills them all.
    for (Entry& e : entries_) {
        if (record.type == TYPE_SRV && SameName(e.name, record.name)) {
            if (!SameName(e.target, record.target)) {
                e.target = record.target;
                // The address belonged to the former target and must not be shown with the new
                // one.
                e.address = 0;
            }
            e.port = record.port;
            e.srvExpires = Expiry(now, record.ttl);
            e.srvRefresh = Refresh(now, record.ttl);
        } else if (record.type == TYPE_A && !e.target.empty() && SameName(e.target, record.name) &&
                   record.address != 0) {
            const bool near = NearInterface(record.address) >= 0 || IsOurAddress(record.address);
            // A host with several interfaces sends several addresses. The one held is kept, except
            // that one outside our subnets gives way to one inside. Without this the shown address
            // would flip with every announcement.
            if (e.address != 0 && e.address != record.address && (e.addressNear || !near)) continue;
            e.address = record.address;
            e.addressNear = near;
            e.addressExpires = Expiry(now, record.ttl);
            e.addressRefresh = Refresh(now, record.ttl);
        } else {
            continue;
        }
        if (!e.target.empty() && e.address != 0) {
            e.asked = 0;
            // Complete again, so the next question waits until the first of the two records needs
            // refreshing. If the other is already due by then, this makes it the next one asked
            // for.
            e.nextAsk = std::min(e.srvRefresh, e.addressRefresh);
        }
        Show(e);
    }
}

// Notes a change of what the list shows of the entry.
void Responder::Show(Entry& e) {
    const bool visible = !e.target.empty() && e.address != 0;
    // While the entry stays hidden, changes of address or port are not reported; they are compared
    // only while it is visible.
    if (visible == e.shown && (!visible || (e.address == e.shownAddress && e.port == e.shownPort))) return;
    e.shown = visible;
    e.shownAddress = e.address;
    e.shownPort = e.port;
    Changed();
}

void Responder::Expire(Clock now) {
    for (Entry& e : entries_) {
        if (!e.target.empty() && e.srvExpires <= now) {
            e.target.clear();
            // Without a target nothing says that the address still belongs to this relay.
            e.address = 0;
        }
        if (e.address != 0 && e.addressExpires <= now) e.address = 0;
        if (e.target.empty() || e.address == 0) {
            // Must come before Show, which clears shown. A relay that was visible gets a fresh
            // UNRESOLVED_KEPT period and is asked about at once, instead of being dropped for an
            // old unresolvedSince.
            if (e.shown) {
                e.unresolvedSince = now;
                e.nextAsk = now;
                e.asked = 0;
            }
            Show(e);
        }
    }
    const auto gone = [&](const Entry& e) {
        return e.ptrExpires <= now || (!e.shown && now - e.unresolvedSince >= UNRESOLVED_KEPT);
    };
    for (const Entry& e : entries_)
        if (gone(e) && e.shown) Changed();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), gone), entries_.end());
}

// One query for what is due: the service type, and the records of found
// relays that are missing or about to run out.
void Responder::Ask(Clock now) {
    MessageWriter writer(0, 0, MAX_SENT);
    if (browsing_ && nextBrowseQuery_ <= now) {
        writer.AddQuestion(ServiceType(), TYPE_PTR, CLASS_IN);
        nextBrowseQuery_ = now + browseInterval_;
        // The gaps between queries run 1, 2, 4, 8, 16 and then 30 seconds.
        browseInterval_ = std::min(browseInterval_ * 2, BROWSE_INTERVAL_MOST);
    }
    for (Entry& e : entries_) {
        if (e.nextAsk > now) continue;
        const bool resolved = !e.target.empty() && e.address != 0;
        bool added;
        // One question per entry and round, SRV first, because the address can only be asked for
        // by the target name.
        if (e.target.empty() || e.srvRefresh <= now)
            added = writer.AddQuestion(e.name, TYPE_SRV, CLASS_IN);
        else
            added = writer.AddQuestion(e.target, TYPE_A, CLASS_IN);
        // nextAsk is left as it was, so the entry stays due and NextDue reports it straight away.
        if (!added) break;  // the rest in the next query
        ++e.asked;
        if (resolved) {
            const Clock ends = std::min(e.srvExpires, e.addressExpires);
            // A record with a TTL of 120 first asked for at 96 s has 24 s left, so the next try
            // comes 6 s later. The waits shrink as the end nears, but not below a second.
            e.nextAsk = now + std::max<Clock>(1000, ends > now ? (ends - now) / 4 : 0);
        } else {
            // asked is already counted up, so the waits are 1, 2, then 4 seconds. A new entry is
            // thus asked about at 0, 1 and 3 seconds, and dropped at 5 if it is still incomplete.
            e.nextAsk = now + (Clock{1000} << std::min(e.asked - 1, 2));
        }
    }
    if (writer.Empty()) return;
    for (std::size_t i = 0; i < interfaces_.size(); ++i) outbox_.push_back({writer.Bytes(), static_cast<int>(i), 0, 0});
}

// Moves time forward. Three probes go out 250 ms apart, the first announcement 250 ms after the
// last probe and the second a second later: with the first probe at t, that is t+250, t+500, t+750
// and t+1750. Each sending sets due from now, so a late call doesn't send the missed steps in a
// burst.
void Responder::Tick(Clock now) {
    for (Service& s : services_) {
        while (s.state != ANNOUNCED && s.due <= now) {
            if (interfaces_.empty()) {
                s.due = now + 1000;  // nothing to speak on yet
                break;
            }
            if (s.state == PROBING && s.step < 3) {
                Probe(s, now);
                ++s.step;
                s.due = now + PROBE_INTERVAL;
            } else if (s.state == PROBING) {
                // due is left in the past, so the loop runs again and announces in the same call.
                s.state = ANNOUNCING;
                s.step = 0;
            } else {
                Announcement(s);
                // Everyone has just heard these records, so for the next second Answer treats them
                // as sent.
                std::fill(std::begin(s.lastAnswer), std::end(s.lastAnswer), now);
                lastHostAnswer_ = now;
                if (++s.step >= 2)
                    s.state = ANNOUNCED;
                else
                    s.due = now + ANNOUNCE_INTERVAL;
            }
        }
    }
    if (browsing_) {
        // Expire goes first: it removes entries that need no more questions, and makes those that
        // just lost a record due for Ask in the same tick.
        Expire(now);
        Ask(now);
    }
}

// The earliest time at which Tick has something to do, or NEVER. It must cover each condition Tick
// tests; a new timer left out here would fire late for a caller that sleeps until this time.
Clock Responder::NextDue() const {
    Clock next = NEVER;
    for (const Service& s : services_)
        if (s.state != ANNOUNCED) next = std::min(next, s.due);
    if (!browsing_) return next;
    next = std::min(next, nextBrowseQuery_);
    for (const Entry& e : entries_) {
        next = std::min({next, e.ptrExpires, e.nextAsk});
        // Expire clears the target and the address but leaves their expiry times. Counting those
        // times for cleared fields would make the result lie in the past for as long as the entry
        // exists.
        if (!e.target.empty()) next = std::min(next, e.srvExpires);
        if (e.address != 0) next = std::min(next, e.addressExpires);
        if (!e.shown) next = std::min(next, e.unresolvedSince + UNRESOLVED_KEPT);
    }
    return next;
}

std::vector<Found> Responder::FoundRelays() const {
    std::vector<Found> found;
    for (const Entry& e : entries_) {
        if (!e.shown) continue;
        // The address is in network order, so its first byte in memory is the first number of the
        // dotted form, 127 for loopback. Together with our own interface addresses this marks a
        // relay on this machine.
        const bool loopback = (reinterpret_cast<const std::uint8_t*>(&e.address))[0] == 127;
        found.push_back({std::string(FirstLabel(e.name)), e.address, e.port, loopback || IsOurAddress(e.address)});
    }
    return found;
}

// Hands over all queued datagrams and leaves the outbox empty, so each is given out once.
std::vector<Datagram> Responder::TakeOutbox() {
    std::vector<Datagram> out;
    out.swap(outbox_);
    return out;
}

}  // namespace mdns
