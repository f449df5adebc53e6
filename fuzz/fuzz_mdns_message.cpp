// Datagrams from the network for multicast DNS: the reader takes or refuses
// any bytes without a fault or a loop, a message it takes is written out
// again and reads back the same, and the responder (announcing a relay and
// browsing) takes any datagram as a query or a response.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/mdns/dns_message.h"
#include "platform/mdns/names.h"
#include "platform/mdns/responder.h"

namespace {

void RoundTrip(const mdns::Message& m) {
    mdns::MessageWriter writer(m.id, m.flags, 65535);
    for (const mdns::Question& q : m.questions) writer.AddQuestion(q.name, q.type, q.klass);
    for (const mdns::Record& r : m.answers) {
        if (r.type == mdns::TYPE_PTR)
            writer.AddPtr(mdns::MessageWriter::ANSWERS, r.name, r.klass, r.ttl, r.target);
        else if (r.type == mdns::TYPE_SRV)
            writer.AddSrv(mdns::MessageWriter::ANSWERS, r.name, r.klass, r.ttl, r.port, r.target);
        else
            writer.AddRecord(mdns::MessageWriter::ANSWERS, r.name, r.type, r.klass, r.ttl, r.data);
    }
    if (writer.Count(mdns::MessageWriter::QUESTIONS) != static_cast<int>(m.questions.size()) ||
        writer.Count(mdns::MessageWriter::ANSWERS) != static_cast<int>(m.answers.size()))
        return;  // more than a datagram holds once its names are compressed our way
    const std::vector<std::uint8_t>& bytes = writer.Bytes();
    mdns::Message back;
    if (!mdns::ParseMessage(bytes.data(), bytes.size(), &back)) std::abort();
    if (back.questions.size() != m.questions.size() || back.answers.size() != m.answers.size()) std::abort();
    for (std::size_t i = 0; i < m.answers.size(); ++i) {
        const mdns::Record &a = back.answers[i], &b = m.answers[i];
        // SRV's priority and weight are written as 0.
        const bool same = b.type == mdns::TYPE_SRV ? a.port == b.port && a.target == b.target : a.data == b.data;
        if (!same || a.name != b.name) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mdns::Message message;
    if (mdns::ParseMessage(data, size, &message)) {
        RoundTrip(message);
        for (const mdns::Record& r : message.answers) {
            if (r.name.size() > mdns::MAX_NAME || r.target.size() > mdns::MAX_NAME) std::abort();
            char shown[64];
            mdns::ProgramTextFromLabel(mdns::FirstLabel(r.target), shown, sizeof shown);
            if (std::strlen(shown) > 63) std::abort();
        }
    }

    // The same bytes as a query and as a response, from a neighbour.
    static mdns::Responder* responder = [] {
        auto* r = new mdns::Responder("fuzz", 1);
        std::uint32_t address, mask;
        const std::uint8_t a[4] = {10, 0, 0, 1}, m[4] = {255, 255, 255, 0};
        std::memcpy(&address, a, 4);
        std::memcpy(&mask, m, 4);
        r->SetInterfaces({{address, mask}}, 0);
        r->Announce("Fuzz", 2048, 0);
        r->StartBrowse(0);
        return r;
    }();
    static mdns::Clock now = 0;
    std::uint32_t from;
    const std::uint8_t f[4] = {10, 0, 0, 2};
    std::memcpy(&from, f, 4);
    now += 50;
    responder->Receive(data, size, from, mdns::PORT, now);
    responder->Tick(now);
    responder->TakeOutbox();
    if (responder->FoundRelays().size() > static_cast<std::size_t>(mdns::MAX_FOUND)) std::abort();
    return 0;
}
