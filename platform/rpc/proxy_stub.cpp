/*
 * The table of registered proxies and stubs, newest first.
 */
#include "platform/rpc/proxy_stub.h"

#include <mutex>
#include <vector>

namespace platform::rpc {

namespace {

// Each registration gets its own token, so a destructor removes only its own entry even when two
// registrations share one IID.
struct Entry {
    uint64_t token;
    ProxyStub proxyStub;
};

struct Table {
    std::mutex lock;
    std::vector<Entry> entries;
    // Starts at 1 and grows by one per registration; tokens are never reused.
    uint64_t nextToken = 1;
};

Table &table()
{
    /* Never destroyed: registrations of other modules end during the process's exit. */
    static Table *instance = new Table;
    return *instance;
}

uint64_t add(const ProxyStub &proxyStub)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    const uint64_t token = t.nextToken++;
    t.entries.push_back(Entry {token, proxyStub});
    return token;
}

} // namespace

ProxyStubRegistration::ProxyStubRegistration(const ProxyStub &proxyStub) : token_(add(proxyStub))
{
}

ProxyStubRegistration::~ProxyStubRegistration()
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    // Matching by token rather than by IID leaves any other registration of the same IID in place,
    // so an older one answers again once a newer one ends.
    std::erase_if(t.entries, [this](const Entry &e) { return e.token == token_; });
}

std::optional<ProxyStub> findProxyStub(REFIID iid)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    // Entries are appended, so scanning from the back finds the latest registration of the IID
    // first.
    for (auto it = t.entries.rbegin(); it != t.entries.rend(); ++it) {
        if (it->proxyStub.iid == iid)
            return it->proxyStub;
    }
    return std::nullopt;
}

} // namespace platform::rpc
