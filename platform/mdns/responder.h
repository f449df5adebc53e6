// A multicast DNS responder and querier for the relays of one process:
// it announces the relays this process hosts and browses for the others.
// It does no input or output of its own: the caller feeds it the datagrams
// that arrive and the time, and sends what it puts in its outbox, so the
// whole protocol runs the same in a test with a clock of its own.
//
// Announcing: three probes 250 ms apart claim the relay's name and the
// host name; a name that another host holds, or wins in a simultaneous
// probe, is replaced ("NAME:PORT", then "NAME:PORT #2", ...); then two
// announcements a second apart; questions for the relay's records are
// answered (each record at most once a second on the group, a probe's at
// most every 250 ms); a withdrawal sends the goodbye (TTL 0).
//
// Browsing: questions for the service type at once, then after 1, 2, 4, ...
// seconds, at most 30 seconds apart; a relay is listed once its name, port
// and address are known and until a record of it runs out or its goodbye
// comes (one second later), in the order found. At most MAX_FOUND relays
// are kept.
//
// Left out: known-answer lists (queries carry none, answers honour none),
// the random delay before shared answers, IPv6 and AAAA records, NSEC.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mdns/dns_message.h"

namespace mdns {

inline constexpr std::uint16_t PORT = 5353;
// 224.0.0.251 in network byte order, as the bytes lie in memory.
inline constexpr std::uint8_t GROUP[4] = {224, 0, 0, 251};
// The largest datagram sent (it fits an Ethernet frame), and read.
inline constexpr std::size_t MAX_SENT = 1440;
inline constexpr std::size_t MAX_RECEIVED = 9000;
inline constexpr int MAX_FOUND = 256;
// The time to live of every record announced.
inline constexpr std::uint32_t RECORD_TTL = 120;

using Clock = std::uint64_t;  // milliseconds, from any start

// An IPv4 interface that takes multicast, in network byte order.
struct Interface {
    std::uint32_t address;
    std::uint32_t netmask;
};

// A datagram to send: to the group on one interface (an index into the
// interfaces given), or to one peer.
struct Datagram {
    std::vector<std::uint8_t> bytes;
    int iface = -1;           // for the group
    std::uint32_t toAddress = 0;  // for a peer, network byte order
    std::uint16_t toPort = 0;
};

// A relay the browse has found.
struct Found {
    std::string label;  // the instance name, UTF-8
    std::uint32_t address;  // network byte order
    std::uint16_t port;
    bool thisMachine;  // its address is one of this machine's
};

class Responder {
public:
    // hostLabel: the host name's label (".local" is added). seed: for the
    // random delays.
    Responder(std::string_view hostLabel, std::uint32_t seed);
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // The interfaces to speak on; when they change, what is announced is
    // announced again (and what waits for an interface starts).
    void SetInterfaces(const std::vector<Interface>& interfaces, Clock now);
    const std::vector<Interface>& Interfaces() const { return interfaces_; }

    // Starts announcing a relay; returns its id (never 0). label: UTF-8, at
    // most 63 bytes. onlyAddress: the one interface address it listens on,
    // or 0 for all of them.
    int Announce(std::string_view label, std::uint16_t port, Clock now, std::uint32_t onlyAddress = 0);
    // Stops announcing it; the goodbye goes into the outbox when the relay
    // had been announced.
    void Withdraw(int id);
    // The name a relay is announced under now (after any renaming).
    std::string LabelOf(int id) const;

    void StartBrowse(Clock now);
    void EndBrowse();
    // The relays listed now, in the order found.
    std::vector<Found> FoundRelays() const;
    // Counts up whenever the list changes.
    std::uint64_t ListVersion() const { return listVersion_; }

    // A datagram that arrived on the mDNS port from fromAddress:fromPort.
    void Receive(const std::uint8_t* data, std::size_t size, std::uint32_t fromAddress, std::uint16_t fromPort,
                 Clock now);
    // Does what is due by now; NextDue says when it should run again.
    void Tick(Clock now);
    Clock NextDue() const;

    std::vector<Datagram> TakeOutbox();
    // Neither announcing nor browsing.
    bool Idle() const { return services_.empty() && !browsing_; }

private:
    enum State { PROBING, ANNOUNCING, ANNOUNCED };
    struct Service {
        int id = 0;
        std::string base;   // the label asked for
        std::string label;  // the label in use
        std::string name;   // label._plaudo._tcp.local
        std::uint16_t port = 0;
        std::uint32_t onlyAddress = 0;
        State state = PROBING;
        int step = 0;   // probes or announcements sent
        Clock due = 0;  // of the next one
        int renames = 0;
        Clock lastAnswer[3] = {};  // the group's last PTR, SRV and TXT from here
    };
    struct Entry {
        std::string name;  // the instance's name
        Clock ptrExpires;
        std::string target;  // from its SRV; empty while unknown
        std::uint16_t port;
        Clock srvExpires, srvRefresh;
        std::uint32_t address;  // 0 while unknown
        bool addressNear;       // on a subnet of ours
        Clock addressExpires, addressRefresh;
        Clock unresolvedSince;  // while its SRV or address is missing
        Clock nextAsk;          // for a record missing or about to run out
        int asked;
        // What the list shows of it.
        bool shown;
        std::uint32_t shownAddress;
        std::uint16_t shownPort;
    };
    enum Kind { SERVICE_PTR, SERVICE_SRV, SERVICE_TXT, HOST_A, TYPE_PTR_OF_TYPES };
    struct Item {
        Kind kind;
        int service;  // index into services_
        bool additional;
    };
    enum Claim { NOT_OURS, SAME, CONFLICT };

    void Probe(Service& service, Clock now);
    void Announcement(Service& service);
    void Rename(Service& service, Clock now);
    void RestartProbing(Service& service, Clock now, Clock delay);
    void RenameHost(Clock now);
    Claim Check(const Record& record) const;
    bool LosesTieBreak(const Service& service, const Message& probe) const;
    void ReceiveQuery(const Message& query, std::uint32_t fromAddress, std::uint16_t fromPort, Clock now);
    void ReceiveResponse(const Message& response, Clock now);
    void Answer(const std::vector<Item>& items, std::uint32_t fromAddress, std::uint16_t fromPort,
                const Message& query, Clock now, bool probe);
    bool OnInterface(const Item& item, int iface) const;
    bool Render(const std::vector<Item>& items, int iface, std::uint32_t ttl, bool flush,
                std::uint16_t id, const Message* questions, Datagram* out) const;
    bool AddItem(MessageWriter& writer, const Item& item, int iface, std::uint32_t ttl, bool flush,
                 MessageWriter::Section section) const;
    void Learn(const Record& record, Clock now);
    void Show(Entry& entry);
    void Ask(Clock now);
    void Expire(Clock now);
    bool IsOurAddress(std::uint32_t address) const;
    int NearInterface(std::uint32_t address) const;
    void Changed() { ++listVersion_; }
    Clock Jitter(Clock most);

    std::string hostBase_;
    std::string hostName_;  // wire form
    int hostRenames_ = 0;
    std::vector<Interface> interfaces_;
    std::vector<Service> services_;
    int lastId_ = 0;
    Clock lastHostAnswer_ = ~Clock{0};
    Clock lastLegacyAnswer_ = ~Clock{0};

    bool browsing_ = false;
    Clock nextBrowseQuery_ = 0;
    Clock browseInterval_ = 0;
    std::vector<Entry> entries_;
    std::uint64_t listVersion_ = 0;

    std::vector<Datagram> outbox_;
    std::minstd_rand random_;
};

}  // namespace mdns
