// AnnounceRelay and WithdrawRelay through the Avahi daemon: each
// announcement is an entry group of its own holding one service of type
// _plaudo._tcp over IPv4, which the daemon probes, announces and answers
// for, and sends the goodbye of when the group is freed (or when this
// process's connection ends, if the process ends first). Everything but the
// handle's making runs on the Avahi thread.
#include "platform/discovery.h"
#include "platform/mdns/names.h"
#include "platform/qt/avahi_thread.h"

// After the platform's headers, whose socket names the system's would
// otherwise take as macros.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace plat {
namespace {

using qt::avahi::Listener;

constexpr std::size_t kLabelBytes = 63;
constexpr int kMostNames = 100;  // names tried before giving up
constexpr const char* kTxtVersion = "txtvers=1";

// 127.0.0.0/8: the address's first byte, which network order puts first.
// The longest start of a UTF-8 text that fits into limit bytes without
// cutting a character.
std::string Utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool IsLoopback(const in_addr& address) {
    unsigned char first;
    std::memcpy(&first, &address.s_addr, 1);
    return first == 127;
}

// The interface that holds address; AVAHI_IF_UNSPEC (every interface) for
// INADDR_ANY; -2 when no interface holds it (any more).
constexpr AvahiIfIndex kNoInterface = -2;

AvahiIfIndex InterfaceOf(const in_addr& address) {
    if (address.s_addr == htonl(INADDR_ANY)) return AVAHI_IF_UNSPEC;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return kNoInterface;
    AvahiIfIndex found = kNoInterface;
    for (ifaddrs* i = all; i && found == kNoInterface; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in held;
        std::memcpy(&held, i->ifa_addr, sizeof held);
        if (held.sin_addr.s_addr != address.s_addr) continue;
        const unsigned index = if_nametoindex(i->ifa_name);
        if (index != 0) found = static_cast<AvahiIfIndex>(index);
    }
    freeifaddrs(all);
    return found;
}

std::string MachineName(AvahiClient* client) {
    if (const char* name = avahi_client_get_host_name(client); name && *name) return name;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
    return "Plaudo";
}

class Announcement : public Listener {
public:
    Announcement(std::string name, const sockaddr_in& where)
        : given_(std::move(name)), address_(where.sin_addr), port_(ntohs(where.sin_port)) {}

    void Start() {
        if (AvahiClient* client = qt::avahi::Listen(this)) ClientRunning(client);
    }

    void Withdraw() {
        FreeGroup();
        qt::avahi::StopListening(this);
        delete this;
    }

    void ClientRunning(AvahiClient* client) override {
        client_ = client;
        interface_ = InterfaceOf(address_);
        if (interface_ == kNoInterface) return;
        base_ = given_.empty() ? MachineName(client) : given_;
        attempt_ = 0;
        name_ = Utf8Prefix(base_, kLabelBytes);
        Register();
    }

    // The host name is to change: the group's records go; they come back
    // with ClientRunning.
    void HostNameChanging() override {
        if (group_) avahi_entry_group_reset(group_);
    }

    void ClientGone() override {
        FreeGroup();
        client_ = nullptr;
    }

private:
    static void OnGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<Announcement*>(data);
        if (self->group_ != group && self->group_ != nullptr) return;
        switch (state) {
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another host (or another group of this machine) has the name.
            self->group_ = group;
            avahi_entry_group_reset(group);
            if (self->NextName())
                self->Register();
            else
                self->FreeGroup();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->group_ = group;
            self->FreeGroup();
            break;
        default:
            break;
        }
    }

    // The next name after a collision: NAME:PORT, then the variants the
    // daemon's library makes of it ("NAME:PORT #2", ...).
    bool NextName() {
        if (++attempt_ > kMostNames) return false;
        if (attempt_ == 1) {
            const std::string suffix = ":" + std::to_string(port_);
            name_ = Utf8Prefix(base_, kLabelBytes - suffix.size()) + suffix;
            return true;
        }
        char* next = avahi_alternative_service_name(name_.c_str());
        if (!next) return false;
        name_ = next;
        avahi_free(next);
        return true;
    }

    // Adds the service under the current name and commits it; a name that
    // the daemon knows as taken already moves on to the next one.
    void Register() {
        if (!client_) return;
        if (!group_) group_ = avahi_entry_group_new(client_, OnGroupState, this);
        if (!group_) return;
        for (;;) {
            const int result = avahi_entry_group_add_service(group_, interface_, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                             name_.c_str(), RELAY_SERVICE_TYPE, nullptr, nullptr,
                                                             port_, kTxtVersion, nullptr);
            if (result == AVAHI_OK) break;
            if (result != AVAHI_ERR_COLLISION || !NextName()) return FreeGroup();
        }
        if (avahi_entry_group_commit(group_) != AVAHI_OK) FreeGroup();
    }

    void FreeGroup() {
        if (group_) avahi_entry_group_free(group_);
        group_ = nullptr;
    }

    const std::string given_;  // UTF-8; empty: the machine's name
    const in_addr address_;
    const std::uint16_t port_;
    // The Avahi thread only.
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiIfIndex interface_ = AVAHI_IF_UNSPEC;
    std::string base_;  // the name asked for, before any collision
    std::string name_;  // the name tried now
    int attempt_ = 0;
};

}  // namespace

HANDLE AnnounceRelay(const char* name, const sockaddr_in& where) {
    if (where.sin_family != AF_INET || IsLoopback(where.sin_addr)) return nullptr;
    auto* announcement = new Announcement(mdns::LabelFromProgramText(name ? name : ""), where);
    if (!qt::avahi::Post([announcement] { announcement->Start(); })) {
        delete announcement;
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(announcement);
}

void WithdrawRelay(HANDLE handle) {
    if (!handle) return;
    auto* announcement = reinterpret_cast<Announcement*>(handle);
    qt::avahi::Post([announcement] { announcement->Withdraw(); });
}

}  // namespace plat
