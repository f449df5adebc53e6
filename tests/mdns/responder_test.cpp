// The responder and querier on a simulated link: hosts whose datagrams to
// the group reach every host (the sender too, as multicast loopback does),
// on a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/mdns/dns_message.h"
#include "platform/mdns/responder.h"

namespace {

using namespace mdns;

const std::string kType = MakeName({"_plaudo", "_tcp", "local"});
const char* const kBuero = "B\xC3\xBCro";

// Copied as bytes, so the address lies in memory in network order whatever the machine's byte
// order is.
std::uint32_t Address(int last) {
    const std::uint8_t bytes[4] = {10, 0, 0, static_cast<std::uint8_t>(last)};
    std::uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

// A host that is not online gets no ticks and no datagrams, and what it still has queued is thrown
// away by Link::Deliver. That is how a test lets a machine vanish without a goodbye.
struct Host {
    Host(const char* label, int last, std::uint32_t seed) : responder(label, seed), address(Address(last)) {}
    Responder responder;
    std::uint32_t address;
    bool online = true;
};

// One datagram a host sent, to the group or to a single address, with the link's time at its
// delivery. What a test injects is not recorded here; only the hosts' replies to it are.
struct Sent {
    Clock at;
    std::uint32_t from;
    Message message;
};

class Link {
public:
    Host& Add(const char* label, int last, bool withInterface = true) {
        // The seeds are 1, 7920, 15839 and so on: different for each host, yet the same in every
        // run. The hosts are held by pointer, so the references returned here stay valid when the
        // vector grows.
        hosts_.push_back(std::make_unique<Host>(label, last, static_cast<std::uint32_t>(hosts_.size() * 7919 + 1)));
        if (withInterface) Connect(*hosts_.back());
        return *hosts_.back();
    }
    void Connect(Host& host) { host.responder.SetInterfaces({{host.address, Netmask()}}, now); }

    // Runs every host's timers and delivers what they send, in steps of
    // 10 ms, until the clock reads until.
    void RunUntil(Clock until) {
        while (now < until) {
            // The clock moves before the timers run, so RunUntil(100) from 0 ticks at 10 up to
            // 100, and a time already reached does nothing. All hosts tick before anything is
            // delivered, so that two of them can speak at the same moment without having heard
            // each other.
            now += 10;
            for (auto& host : hosts_)
                if (host->online) host->responder.Tick(now);
            Deliver();
        }
    }
    void Deliver() {
        // A datagram received may cause an answer, also from a host already visited in this round,
        // so the rounds go on until one finds every outbox empty. The clock stands still
        // meanwhile.
        for (bool any = true; any;) {
            any = false;
            for (auto& host : hosts_) {
                if (!host->online) {
                    host->responder.TakeOutbox();
                    continue;
                }
                for (const Datagram& d : host->responder.TakeOutbox()) {
                    any = true;
                    Message m;
                    EXPECT_TRUE(ParseMessage(d.bytes.data(), d.bytes.size(), &m));
                    sent.push_back({now, host->address, m});
                    // For the group, iface is the index of the interface to send on; a negative
                    // one marks a datagram to a single address. Those are kept for the test to
                    // look at and reach no host.
                    if (d.iface >= 0) {
                        for (auto& to : hosts_)
                            if (to->online) to->responder.Receive(d.bytes.data(), d.bytes.size(), host->address, PORT, now);
                    } else {
                        unicast.push_back(d);
                    }
                }
            }
        }
    }
    // A datagram from a host that is not one of ours.
    void Inject(const std::vector<std::uint8_t>& bytes, int last, std::uint16_t port = PORT) {
        // No time passes here: only answers that are due at once are delivered, later ones need
        // RunUntil. A source port other than PORT makes the sender a plain querier.
        for (auto& to : hosts_)
            if (to->online) to->responder.Receive(bytes.data(), bytes.size(), Address(last), port, now);
        Deliver();
    }
    static std::uint32_t Netmask() {
        const std::uint8_t bytes[4] = {255, 255, 255, 0};
        std::uint32_t mask;
        std::memcpy(&mask, bytes, 4);
        return mask;
    }

    Clock now = 0;
    std::vector<Sent> sent;
    std::vector<Datagram> unicast;

private:
    std::vector<std::unique_ptr<Host>> hosts_;
};

std::vector<std::string> Labels(const Responder& r) {
    std::vector<std::string> labels;
    for (const Found& f : r.FoundRelays()) labels.push_back(f.label);
    return labels;
}

// A response that announces instance at host hostLabel, address 10.0.0.last.
std::vector<std::uint8_t> Announcement(const std::string& instance, const std::string& hostLabel, int last,
                                       std::uint32_t ttl = 120, std::uint16_t port = 2048) {
    const std::string name = MakeName({instance, "_plaudo", "_tcp", "local"});
    const std::string host = MakeName({hostLabel, "local"});
    MessageWriter w(0, FLAG_RESPONSE | FLAG_AUTHORITATIVE, MAX_SENT);
    w.AddPtr(MessageWriter::ANSWERS, kType, CLASS_IN, ttl, name);
    // The top class bit marks records that have one owner, the SRV and the address. The PTR goes
    // without it, since many instances share the type's name. A ttl of 0 turns the whole message
    // into a goodbye.
    w.AddSrv(MessageWriter::ADDITIONALS, name, CLASS_IN | CLASS_TOP_BIT, ttl, port, host);
    const std::uint32_t address = Address(last);
    w.AddRecord(MessageWriter::ADDITIONALS, host, TYPE_A, CLASS_IN | CLASS_TOP_BIT, ttl,
                std::string(reinterpret_cast<const char*>(&address), 4));
    return w.Bytes();
}

TEST(Responder, ProbesThreeTimesThenAnnouncesTwiceAndIsFound) {
    Link link;
    Host& a = link.Add("buero", 1);
    Host& b = link.Add("other", 2);
    a.responder.Announce(kBuero, 2048, link.now);
    b.responder.StartBrowse(link.now);
    a.responder.StartBrowse(link.now);
    link.RunUntil(2500);

    std::vector<Clock> probes, announcements;
    for (const Sent& s : link.sent) {
        if (s.from != a.address) continue;
        // A probe is a query that carries the proposed records as authorities; this tells it from
        // the browse queries the same host sends.
        if (!s.message.IsResponse() && !s.message.authorities.empty()) probes.push_back(s.at);
        if (s.message.IsResponse() && s.message.questions.empty() && s.message.answers.size() == 4)
            announcements.push_back(s.at);
    }
    ASSERT_EQ(probes.size(), 3u);
    // The first probe comes after a delay of at most 260 ms, the rest at fixed distances. The
    // second announcement is thus due by 260 + 3 * 250 + 1000 = 2010 ms, within the 2500 run
    // above.
    EXPECT_LE(probes[0], 260u);
    EXPECT_EQ(probes[1] - probes[0], 250u);
    EXPECT_EQ(probes[2] - probes[1], 250u);
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[0] - probes[2], 250u);
    EXPECT_EQ(announcements[1] - announcements[0], 1000u);

    const std::vector<Found> seen = b.responder.FoundRelays();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].label, kBuero);
    EXPECT_EQ(seen[0].address, a.address);
    EXPECT_EQ(seen[0].port, 2048);
    EXPECT_FALSE(seen[0].thisMachine);
    // The host hears its own announcements through the loopback and lists itself, marked as this
    // machine.
    const std::vector<Found> own = a.responder.FoundRelays();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(own[0].thisMachine);
}

TEST(Responder, TwoRelaysOfOneNameEndUpWithTwoNames) {
    struct Case {
        const char* what;
        int secondAddress;  // the same as the first: one machine
        Clock secondStarts;
    };
    const Case cases[] = {
        {"two machines, one after the other", 2, 3000},
        {"two machines at once", 2, 0},
        {"one machine, one after the other", 1, 3000},
        {"one machine, at once", 1, 0},
    };
    for (const Case& c : cases) {
        Link link;
        Host& first = link.Add("pc", 1);
        Host& second = link.Add("pc", c.secondAddress);
        Host& browser = link.Add("browser", 9);
        browser.responder.StartBrowse(0);
        const int firstId = first.responder.Announce("PC", 2048, 0);
        // With a start at 0 this does nothing, and both relays begin to probe in the same tick.
        link.RunUntil(c.secondStarts);
        const int secondId = second.responder.Announce("PC", 2049, link.now);
        link.RunUntil(c.secondStarts + 8000);

        const std::string a = first.responder.LabelOf(firstId), b = second.responder.LabelOf(secondId);
        EXPECT_NE(a, b) << c.what;
        // Only a relay that came first is sure to keep its name; the later one adds its port. When
        // both start at once either may give way, so just the difference is checked.
        if (c.secondStarts > 0) {
            EXPECT_EQ(a, "PC") << c.what;
            EXPECT_EQ(b, "PC:2049") << c.what;
        }
        // Sorted, as the order of the list is not what is tested. Comparing whole lists also
        // catches a name given up but still listed.
        std::vector<std::string> listed = Labels(browser.responder), expected = {a, b};
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << c.what;
    }
}

TEST(Responder, AGoodbyeTakesTheRelayOffTheListASecondLater) {
    Link link;
    Host& a = link.Add("a", 1);
    Host& b = link.Add("b", 2);
    const int id = a.responder.Announce("A", 2048, 0);
    b.responder.StartBrowse(0);
    link.RunUntil(3000);
    ASSERT_EQ(b.responder.FoundRelays().size(), 1u);

    link.sent.clear();
    // Withdraw takes no time and only queues the goodbye; Deliver carries it over with the clock
    // unmoved, so the waits below count from this moment.
    a.responder.Withdraw(id);
    link.Deliver();
    ASSERT_EQ(link.sent.size(), 1u);
    ASSERT_FALSE(link.sent[0].message.answers.empty());
    for (const Record& r : link.sent[0].message.answers) EXPECT_EQ(r.ttl, 0u);
    link.RunUntil(link.now + 500);
    EXPECT_EQ(b.responder.FoundRelays().size(), 1u);
    link.RunUntil(link.now + 600);
    EXPECT_TRUE(b.responder.FoundRelays().empty());
    EXPECT_TRUE(a.responder.Idle());
}

TEST(Responder, AListedRelayStaysWhileItAnswersAndGoesWhenItsRecordsRunOut) {
    Link link;
    Host& a = link.Add("a", 1);
    Host& b = link.Add("b", 2);
    a.responder.Announce("A", 2048, 0);
    b.responder.StartBrowse(0);
    link.RunUntil(3000);
    ASSERT_EQ(b.responder.FoundRelays().size(), 1u);
    // The version must stay the same through the refreshes: records renewed without a change are
    // no change of the list.
    const std::uint64_t version = b.responder.ListVersion();

    // Ten minutes, five times the records' lifetime: refreshed all along.
    link.RunUntil(link.now + 600000);
    EXPECT_EQ(b.responder.FoundRelays().size(), 1u);
    EXPECT_EQ(b.responder.ListVersion(), version);

    // Gone without a goodbye: listed until its records run out.
    a.online = false;
    const Clock silent = link.now;
    link.RunUntil(silent + 60000);
    EXPECT_EQ(b.responder.FoundRelays().size(), 1u);
    // The lifetime is in seconds, the clock in milliseconds. The last refresh cannot be later than
    // silent, so the records have run out by then; the extra second is slack.
    link.RunUntil(silent + RECORD_TTL * 1000 + 1000);
    EXPECT_TRUE(b.responder.FoundRelays().empty());
}

TEST(Responder, AFloodOfAnnouncementsKeepsTheListBounded) {
    Link link;
    Host& b = link.Add("b", 2);
    b.responder.StartBrowse(0);
    // The clock stays at 0 through the flood, so no entry can expire and make room. The list must
    // stop at its limit by itself.
    for (int i = 0; i < 5000; ++i) link.Inject(Announcement("flood " + std::to_string(i), "h" + std::to_string(i), 3), 3);
    link.RunUntil(link.now + 100);
    EXPECT_EQ(b.responder.FoundRelays().size(), static_cast<std::size_t>(MAX_FOUND));

    // A goodbye frees a place, a second later.
    link.Inject(Announcement("flood 7", "h7", 3, 0), 3);
    link.RunUntil(link.now + 1100);
    link.Inject(Announcement("late", "late", 4), 4);
    const std::vector<std::string> labels = Labels(b.responder);
    EXPECT_EQ(labels.size(), static_cast<std::size_t>(MAX_FOUND));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "late"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "flood 7"), labels.end());

    // Nothing from beyond the link is taken.
    Host& c = link.Add("c", 5);
    c.responder.StartBrowse(link.now);
    const std::vector<std::uint8_t> far = Announcement("far", "far", 3);
    // Handed over directly, since Inject can only send from 10.0.0.x. The announced address lies
    // on the link; it is the sender's address outside the netmask that must get the message
    // refused.
    c.responder.Receive(far.data(), far.size(), 0x01020304, PORT, link.now);
    EXPECT_TRUE(c.responder.FoundRelays().empty());
}

TEST(Responder, AnswersQuestionsOnTheGroupAtMostOnceASecondAndPlainQueriersDirectly) {
    Link link;
    Host& a = link.Add("a", 1);
    a.responder.Announce("A", 2048, 0);
    link.RunUntil(3000);

    MessageWriter q(77, 0, MAX_SENT);
    q.AddQuestion(kType, TYPE_PTR, CLASS_IN);
    const std::vector<std::uint8_t> query = q.Bytes();
    link.sent.clear();
    // Twenty questions over two seconds: at one answer a second that gives two or three, where
    // answering each would give twenty.
    for (int i = 0; i < 20; ++i) {
        link.Inject(query, 5);
        link.RunUntil(link.now + 100);
    }
    std::size_t answers = 0;
    for (const Sent& s : link.sent)
        if (s.message.IsResponse()) ++answers;
    EXPECT_GE(answers, 2u);
    EXPECT_LE(answers, 3u);

    // Port 40000 marks a querier that does not listen on the group. It gets its own datagram, with
    // its id and question repeated and the lifetime cut to 10 seconds.
    link.Inject(query, 5, 40000);
    ASSERT_EQ(link.unicast.size(), 1u);
    EXPECT_EQ(link.unicast[0].toAddress, Address(5));
    EXPECT_EQ(link.unicast[0].toPort, 40000);
    Message reply;
    ASSERT_TRUE(ParseMessage(link.unicast[0].bytes.data(), link.unicast[0].bytes.size(), &reply));
    EXPECT_EQ(reply.id, 77);
    ASSERT_EQ(reply.questions.size(), 1u);
    ASSERT_EQ(reply.answers.size(), 1u);
    EXPECT_EQ(reply.answers[0].ttl, 10u);
}

TEST(Responder, AHostNameTakenElsewhereIsReplacedAndTheRelayStillResolves) {
    Link link;
    Host& a = link.Add("pc", 1);
    Host& b = link.Add("b", 2);
    b.responder.StartBrowse(0);
    a.responder.Announce("A", 2048, 0);
    // Another machine answers for pc.local while a probes.
    link.RunUntil(100);
    link.Inject(Announcement("other", "pc", 7), 7);
    link.RunUntil(5000);

    // Later records overwrite earlier ones, so what remains is the host name used last, after the
    // conflict.
    std::string target;
    for (const Sent& s : link.sent)
        for (const Record& r : s.message.answers)
            if (s.from == a.address && r.type == TYPE_SRV) target = r.target;
    EXPECT_EQ(target, MakeName({"pc-2", "local"}));
    const std::vector<Found> seen = b.responder.FoundRelays();
    // The injected relay may be in the list too, so the entry is looked up by its label.
    const auto relay = std::find_if(seen.begin(), seen.end(), [](const Found& f) { return f.label == "A"; });
    ASSERT_NE(relay, seen.end());
    EXPECT_EQ(relay->address, a.address);
}

TEST(Responder, ARelayOnOneAddressIsSpokenOfOnlyOnItsInterface) {
    Responder r("pc", 3);
    r.SetInterfaces({{Address(1), Link::Netmask()}, {Address(2), Link::Netmask()}}, 0);
    // The relay is bound to the second address, which is interface index 1; index 0 must stay
    // silent, for the goodbye as well.
    const int id = r.Announce("A", 2048, 0, Address(2));
    int onSecond = 0;
    for (Clock now = 0; now < 3000; now += 10) {
        r.Tick(now);
        for (const Datagram& d : r.TakeOutbox()) {
            EXPECT_EQ(d.iface, 1);
            ++onSecond;
        }
    }
    r.Withdraw(id);
    const std::vector<Datagram> goodbye = r.TakeOutbox();
    ASSERT_EQ(goodbye.size(), 1u);
    EXPECT_EQ(goodbye[0].iface, 1);
    EXPECT_EQ(onSecond, 5);  // three probes, two announcements
}

TEST(Responder, WaitsForAnInterfaceBeforeItSpeaks) {
    Link link;
    Host& a = link.Add("a", 1, false);
    Host& b = link.Add("b", 2);
    b.responder.StartBrowse(0);
    a.responder.Announce("A", 2048, 0);
    link.RunUntil(3000);
    for (const Sent& s : link.sent) EXPECT_NE(s.from, a.address);
    EXPECT_TRUE(b.responder.FoundRelays().empty());
    link.Connect(a);
    // Probing starts only now, at 3000, and the first announcement is due about a second later,
    // well before 5000.
    link.RunUntil(5000);
    EXPECT_EQ(Labels(b.responder), std::vector<std::string>{"A"});
}

}  // namespace
