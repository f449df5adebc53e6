// BrowseRelays, ReadFoundRelays and EndRelayBrowse through the Avahi daemon:
// a service browser for _plaudo._tcp over IPv4 and, for each relay it
// reports, a resolver that stays open and follows its address and port.
// Both run on the Avahi thread, which rebuilds the list readers see (under
// a lock, never while a reader waits for the daemon) and posts one change
// message at a time. At most MAX_FOUND_RELAYS services are followed: a
// flood of announcements costs a bounded list and a bounded number of
// resolvers, and the window hears of it no faster than it reads.
#include "platform/discovery.h"
#include "platform/mdns/names.h"
#include "platform/qt/avahi_thread.h"
#include "platform/window.h"

// After the platform's headers, whose socket names the system's would
// otherwise take as macros.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
namespace {

bool SameRelay(const FOUND_RELAY& a, const FOUND_RELAY& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.address, b.address) == 0 && a.port == b.port;
}

bool SameList(const std::vector<FOUND_RELAY>& a, const std::vector<FOUND_RELAY>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FOUND_RELAY& x, const FOUND_RELAY& y) {
        return SameRelay(x, y) && x.thisMachine == y.thisMachine;
    });
}

template <std::size_t N>
void CopyCut(char (&to)[N], const std::string& from) {
    const std::size_t length = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), length);
    to[length] = '\0';
}

// One service as the daemon reports it: on one interface, by one protocol.
struct Service {
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    std::string name;  // UTF-8, as announced
    std::string domain;
    bool local;  // announced from this machine
    class Browse* browse;
    AvahiServiceResolver* resolver = nullptr;
    bool resolved = false;
    unsigned long order = 0;  // when it was first resolved
    FOUND_RELAY relay{};
};

class Browse : public qt::avahi::Listener {
public:
    Browse(HWND window, UINT message) : window_(window), message_(message) {}

    // The UI thread.
    int Read(FOUND_RELAY* relays, int capacity) {
        std::lock_guard lock(mutex_);
        const int count = std::min<int>(capacity, static_cast<int>(listed_.size()));
        if (count > 0) std::copy_n(listed_.begin(), count, relays);
        changePosted_ = false;
        return count;
    }

    void Detach() {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

    // The Avahi thread.
    void Start() {
        if (AvahiClient* client = qt::avahi::Listen(this))
            ClientRunning(client);
        else
            Unavailable(RELAYS_NO_SERVICE);
    }

    void End() {
        Clear();
        qt::avahi::StopListening(this);
        delete this;
    }

    void ClientRunning(AvahiClient* client) override {
        client_ = client;
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, RELAY_SERVICE_TYPE, nullptr,
                                             AvahiLookupFlags(0), OnBrowse, this);
        if (browser_)
            unavailableSaid_ = false;
        else
            Unavailable(RELAYS_NO_SERVICE);
    }

    void ClientGone() override {
        Clear();
        client_ = nullptr;
        Unavailable(RELAYS_NO_SERVICE);
    }

private:
    static void OnBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags flags, void* data) {
        auto* self = static_cast<Browse*>(data);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            self->Add(interface, protocol, name, type, domain, (flags & AVAHI_LOOKUP_RESULT_LOCAL) != 0);
            break;
        case AVAHI_BROWSER_REMOVE:
            if (Service* service = self->Find(interface, protocol, name, domain)) self->Remove(service);
            break;
        case AVAHI_BROWSER_FAILURE:
            self->Clear();
            self->Unavailable(RELAYS_NO_SERVICE);
            break;
        default:
            break;
        }
    }

    static void OnResolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                          std::uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* data) {
        auto* service = static_cast<Service*>(data);
        Browse* self = service->browse;
        if (event != AVAHI_RESOLVER_FOUND) {
            // Nobody answered for it: it is not listed until it is
            // announced anew.
            self->Remove(service);
            return;
        }
        if (!address || address->proto != AVAHI_PROTO_INET) return;
        char dotted[AVAHI_ADDRESS_STR_MAX];
        if (!avahi_address_snprint(dotted, sizeof dotted, address)) return;
        mdns::ProgramTextFromLabel(name ? name : service->name, service->relay.name, sizeof service->relay.name);
        CopyCut(service->relay.address, dotted);
        service->relay.port = port;
        service->relay.thisMachine = service->local ? TRUE : FALSE;
        if (!service->resolved) service->order = self->nextOrder_++;
        service->resolved = true;
        self->Publish();
    }

    Service* Find(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* domain) {
        for (Service& service : services_)
            if (service.interface == interface && service.protocol == protocol && service.name == name &&
                service.domain == domain)
                return &service;
        return nullptr;
    }

    void Add(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type, const char* domain,
             bool local) {
        if (!client_ || !name || !domain || Find(interface, protocol, name, domain)) return;
        if (services_.size() >= static_cast<std::size_t>(MAX_FOUND_RELAYS)) return;
        services_.push_back(Service{interface, protocol, name, domain, local, this});
        Service& service = services_.back();
        service.resolver = avahi_service_resolver_new(client_, interface, protocol, name, type, domain,
                                                      AVAHI_PROTO_INET, AvahiLookupFlags(0), OnResolve, &service);
        if (!service.resolver) services_.pop_back();
    }

    void Remove(Service* service) {
        const bool wasListed = service->resolved;
        if (service->resolver) avahi_service_resolver_free(service->resolver);
        services_.remove_if([service](const Service& s) { return &s == service; });
        if (wasListed) Publish();
    }

    // Frees what was made with the client; the list becomes empty.
    void Clear() {
        for (Service& service : services_)
            if (service.resolver) avahi_service_resolver_free(service.resolver);
        services_.clear();
        if (browser_) avahi_service_browser_free(browser_);
        browser_ = nullptr;
        Publish();
    }

    // The resolved services in the order found, each relay once.
    void Publish() {
        std::vector<const Service*> resolved;
        for (const Service& service : services_)
            if (service.resolved) resolved.push_back(&service);
        std::sort(resolved.begin(), resolved.end(),
                  [](const Service* a, const Service* b) { return a->order < b->order; });
        std::vector<FOUND_RELAY> list;
        for (const Service* service : resolved) {
            auto same = std::find_if(list.begin(), list.end(),
                                     [service](const FOUND_RELAY& r) { return SameRelay(r, service->relay); });
            if (same == list.end())
                list.push_back(service->relay);
            else if (service->relay.thisMachine)
                same->thisMachine = TRUE;
        }
        std::lock_guard lock(mutex_);
        if (!window_ || SameList(list, listed_)) return;
        listed_ = std::move(list);
        if (changePosted_) return;
        changePosted_ = true;
        PostMessageA(window_, message_, RELAYS_CHANGED, 0);
    }

    void Unavailable(LPARAM why) {
        if (unavailableSaid_) return;
        unavailableSaid_ = true;
        std::lock_guard lock(mutex_);
        if (window_) PostMessageA(window_, message_, RELAYS_UNAVAILABLE, why);
    }

    std::mutex mutex_;
    HWND window_;  // guarded by mutex_; null once the browse has ended
    const UINT message_;
    std::vector<FOUND_RELAY> listed_;  // guarded by mutex_
    bool changePosted_ = false;        // guarded by mutex_: a change message waits to be read

    // The Avahi thread only.
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::list<Service> services_;  // their resolvers hold their addresses
    unsigned long nextOrder_ = 0;
    bool unavailableSaid_ = false;
};

}  // namespace

HANDLE BrowseRelays(HWND window, UINT message) {
    auto* browse = new Browse(window, message);
    if (!qt::avahi::Post([browse] { browse->Start(); })) {
        delete browse;
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(browse);
}

int ReadFoundRelays(HANDLE handle, FOUND_RELAY* relays, int capacity) {
    if (!handle || !relays || capacity <= 0) return 0;
    return reinterpret_cast<Browse*>(handle)->Read(relays, capacity);
}

void EndRelayBrowse(HANDLE handle) {
    if (!handle) return;
    auto* browse = reinterpret_cast<Browse*>(handle);
    browse->Detach();
    qt::avahi::Post([browse] { browse->End(); });
}

}  // namespace plat
