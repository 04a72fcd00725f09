/*
 * Connection points and the dispatch event sink: advise, fire by dispatch id, unadvise, bad
 * cookies, and unadvising while an event is being delivered.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/com_object.h"
#include "platform/com/disp_event_sink.h"
#include "platform/com/ocidl.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/comptr.h"

// Two event interfaces that add nothing to IDispatch and differ only in the IIDs declared below.
// Their protected destructors forbid deletion through the interface.
struct IPingEvents : public IDispatch {
protected:
    ~IPingEvents() = default;
};
PLATFORM_DECLARE_IID(IPingEvents, "3A0F6E21-7C4B-4D8A-9E13-5B2C8D4F6A70");
struct IOtherEvents : public IDispatch {
protected:
    ~IOtherEvents() = default;
};
PLATFORM_DECLARE_IID(IOtherEvents, "3A0F6E21-7C4B-4D8A-9E13-5B2C8D4F6A71");

namespace {

/* A server with one point for IPingEvents. */
class Server : public platform::ComObject<IConnectionPointContainer>
{
public:
    // Enumeration is not offered; the point is reached only through FindConnectionPoint.
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints **) override
    {
        return E_NOTIMPL;
    }
    // Clears the out pointer before any check that can fail. On a match it hands out the member
    // point with a reference added, which the caller's Release balances.
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) override
    {
        if (!ppCP)
            return E_POINTER;
        *ppCP = nullptr;
        if (!point_.answersFor(riid))
            return CONNECT_E_NOCONNECTION;
        point_.AddRef();
        *ppCP = &point_;
        return S_OK;
    }
    // Delivers an event with this dispatch id to the sinks advised on the point.
    void fire(DISPID dispid) { point_.fire(dispid); }

private:
    // The point is a member of the server and is built with the server as its container and with
    // the one event IID it serves.
    platform::ConnectionPoint point_ {*this, platform::uuidOf<IPingEvents>()};
};

// A sink for IPingEvents that counts calls and keeps the last dispatch id. These are atomics
// because events are delivered on other threads and the tests read them afterwards.
class Sink : public platform::DispEventSink
{
public:
    Sink() : DispEventSink(platform::uuidOf<IPingEvents>()) { }
    virtual ~Sink() = default;

    std::atomic<int> calls {0};
    std::atomic<DISPID> last {0};
    HANDLE entered = nullptr; /* set when an event starts, if given */
    HANDLE proceed = nullptr; /* waited for before an event returns, if given */

protected:
    // Requires events without arguments. It sets entered, then holds the delivery until proceed is
    // set or 10 seconds pass, so a test can act while an event is in progress. Id 1 is answered as
    // handled and any other id as DISP_E_MEMBERNOTFOUND.
    HRESULT onEvent(DISPID dispid, DISPPARAMS *params) override
    {
        EXPECT_EQ(params->cArgs, 0u);
        if (entered)
            SetEvent(entered);
        if (proceed)
            WaitForSingleObject(proceed, 10000);
        last = dispid;
        ++calls;
        return dispid == 1 ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
};

// Two sinks on one server get distinct cookies, and a second advise by the same sink answers
// CONNECT_E_ADVISELIMIT. After a unadvises, firing 7 reaches only b, and a's second unadvise finds
// no connection.
TEST(ConnectionPoints, AdviseFireUnadvise)
{
    platform::ComPtr<Server> server;
    server.Attach(new Server);
    Sink a, b;
    EXPECT_EQ(a.eventCookie(), platform::DispEventSink::kNoConnection);
    ASSERT_EQ(a.DispEventAdvise(server), S_OK);
    ASSERT_EQ(b.DispEventAdvise(server), S_OK);
    EXPECT_NE(a.eventCookie(), b.eventCookie());
    EXPECT_EQ(a.DispEventAdvise(server), CONNECT_E_ADVISELIMIT);

    server->fire(1);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(a.last, 1);

    ASSERT_EQ(a.DispEventUnadvise(server), S_OK);
    EXPECT_EQ(a.eventCookie(), platform::DispEventSink::kNoConnection);
    EXPECT_EQ(a.DispEventUnadvise(server), CONNECT_E_NOCONNECTION);
    server->fire(7);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
    EXPECT_EQ(b.last, 7);
    EXPECT_EQ(b.DispEventUnadvise(server), S_OK);
}

// FindConnectionPoint answers CONNECT_E_NOCONNECTION for an event IID the server does not serve.
// The point it does return reports its IID and its container.
TEST(ConnectionPoints, PointErrors)
{
    platform::ComPtr<Server> server;
    server.Attach(new Server);
    platform::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(server->FindConnectionPoint(platform::uuidOf<IOtherEvents>(), &point),
              CONNECT_E_NOCONNECTION);
    ASSERT_EQ(server->FindConnectionPoint(platform::uuidOf<IPingEvents>(), &point), S_OK);

    IID iid {};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, platform::uuidOf<IPingEvents>());
    platform::ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(point->GetConnectionPointContainer(&container), S_OK);
    EXPECT_EQ(static_cast<IConnectionPointContainer *>(container),
              static_cast<IConnectionPointContainer *>(server));

    // A null sink answers E_POINTER and zeroes the cookie, which starts at 5. An object that is no
    // IPingEvents sink, here a second server, cannot connect. Unknown cookies, 0 among them,
    // answer CONNECT_E_NOCONNECTION.
    DWORD cookie = 5;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(cookie, 0u);
    platform::ComPtr<Server> notASink;
    notASink.Attach(new Server);
    EXPECT_EQ(point->Advise(static_cast<IConnectionPointContainer *>(notASink), &cookie),
              CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->EnumConnections(nullptr), E_NOTIMPL);

    // A sink that was never advised has no connection to drop, and advising on a null source
    // answers E_INVALIDARG.
    Sink wrongEvents;
    EXPECT_EQ(wrongEvents.DispEventUnadvise(server), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(wrongEvents.DispEventAdvise(nullptr), E_INVALIDARG);
}

/* Unadvise from another thread waits for an event being delivered, so the sink may be freed
 * as soon as it returns. */
TEST(ConnectionPoints, UnadviseWaitsForDelivery)
{
    platform::ComPtr<Server> server;
    server.Attach(new Server);
    Sink sink;
    sink.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sink.proceed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(sink.DispEventAdvise(server), S_OK);

    // The firer blocks inside onEvent after setting entered. The unadviser must stay blocked
    // meanwhile, which unadvised still being false after 50 ms shows, until proceed releases the
    // handler.
    std::thread firer([&] { server->fire(1); });
    ASSERT_EQ(WaitForSingleObject(sink.entered, 10000), WAIT_OBJECT_0);
    std::atomic<bool> unadvised {false};
    std::thread unadviser([&] {
        EXPECT_EQ(sink.DispEventUnadvise(server), S_OK);
        unadvised = true;
    });
    Sleep(50);
    EXPECT_FALSE(unadvised);
    SetEvent(sink.proceed);
    unadviser.join();
    firer.join();
    // The held event is still delivered exactly once.
    EXPECT_EQ(sink.calls, 1);
    CloseHandle(sink.entered);
    CloseHandle(sink.proceed);
}

/* A sink that unadvises inside its own handler is not waited for. */
class SelfRemovingSink : public Sink
{
public:
    IUnknown *source = nullptr;

protected:
    // Unadvises from inside its own handler on the delivering thread, which must not wait for its
    // own delivery. The second fire then reaches no sink, so calls stays 1.
    HRESULT onEvent(DISPID, DISPPARAMS *) override
    {
        ++calls;
        return DispEventUnadvise(source);
    }
};

TEST(ConnectionPoints, UnadviseFromHandler)
{
    platform::ComPtr<Server> server;
    server.Attach(new Server);
    SelfRemovingSink sink;
    // The source is the server seen as its container, the same object that DispEventAdvise was
    // given.
    sink.source = static_cast<IConnectionPointContainer *>(server);
    ASSERT_EQ(sink.DispEventAdvise(server), S_OK);
    server->fire(1);
    server->fire(1);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.eventCookie(), platform::DispEventSink::kNoConnection);
}

} // namespace
