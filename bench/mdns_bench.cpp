// The relay finder's multicast DNS, what a datagram costs:
//
//   Parse           reading one announcement (PTR, SRV, TXT, A, names
//                   compressed), as every datagram on the port is read.
//   FloodReceive    a browsing responder taking announcements of ever new
//                   relays while its list is full (256): what a flood of
//                   announcements costs the station's thread per datagram.
//   AnswerQuery     a responder with one relay taking a question for the
//                   service type (the answers are rate-limited: most
//                   questions are read and dropped).
//
// Run: build/bench/mdns_bench (Google Benchmark flags apply).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mdns/dns_message.h"
#include "platform/mdns/responder.h"

namespace {

using namespace mdns;

std::uint32_t Address(std::uint8_t last) {
    const std::uint8_t bytes[4] = {10, 0, 0, last};
    std::uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

std::vector<std::uint8_t> Announcement(const std::string& instance) {
    const std::string type = MakeName({"_plaudo", "_tcp", "local"});
    const std::string name = MakeName({instance, "_plaudo", "_tcp", "local"});
    const std::string host = MakeName({"host-" + instance, "local"});
    MessageWriter w(0, FLAG_RESPONSE | FLAG_AUTHORITATIVE, MAX_SENT);
    w.AddPtr(MessageWriter::ANSWERS, type, CLASS_IN, 120, name);
    w.AddSrv(MessageWriter::ADDITIONALS, name, CLASS_IN | CLASS_TOP_BIT, 120, 2048, host);
    w.AddRecord(MessageWriter::ADDITIONALS, name, TYPE_TXT, CLASS_IN | CLASS_TOP_BIT, 120, "\x09txtvers=1");
    const std::uint32_t address = Address(7);
    w.AddRecord(MessageWriter::ADDITIONALS, host, TYPE_A, CLASS_IN | CLASS_TOP_BIT, 120,
                std::string(reinterpret_cast<const char*>(&address), 4));
    return w.Bytes();
}

Responder* Make() {
    auto* r = new Responder("bench", 1);
    const std::uint8_t mask[4] = {255, 255, 255, 0};
    std::uint32_t netmask;
    std::memcpy(&netmask, mask, 4);
    r->SetInterfaces({{Address(1), netmask}}, 0);
    return r;
}

void Parse(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = Announcement("B\xC3\xBCro");
    Message message;
    for (auto _ : state) {
        ParseMessage(bytes.data(), bytes.size(), &message);
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(Parse);

void FloodReceive(benchmark::State& state) {
    Responder* r = Make();
    r->StartBrowse(0);
    std::vector<std::vector<std::uint8_t>> flood;
    for (int i = 0; i < 4096; ++i) flood.push_back(Announcement("flood " + std::to_string(i)));
    for (const auto& d : flood) r->Receive(d.data(), d.size(), Address(7), PORT, 1);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& d = flood[i++ % flood.size()];
        r->Receive(d.data(), d.size(), Address(7), PORT, 2);
    }
    if (r->FoundRelays().size() != static_cast<std::size_t>(MAX_FOUND)) state.SkipWithError("the list is not full");
    delete r;
}
BENCHMARK(FloodReceive);

void AnswerQuery(benchmark::State& state) {
    Responder* r = Make();
    r->Announce("A", 2048, 0);
    for (Clock now = 0; now < 3000; now += 10) r->Tick(now);
    r->TakeOutbox();
    MessageWriter q(0, 0, MAX_SENT);
    q.AddQuestion(MakeName({"_plaudo", "_tcp", "local"}), TYPE_PTR, CLASS_IN);
    const std::vector<std::uint8_t> query = q.Bytes();
    Clock now = 3000;
    for (auto _ : state) {
        r->Receive(query.data(), query.size(), Address(9), PORT, ++now);
        benchmark::DoNotOptimize(r->TakeOutbox());
    }
    delete r;
}
BENCHMARK(AnswerQuery);

}  // namespace

BENCHMARK_MAIN();
