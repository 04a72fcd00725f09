/*
 * libFuzzer target: the driver's read path against an engine whose image data, sense records
 * and JPEG headers come from the input. Simulated engines are served in process, with no
 * socket between the driver's device files and the engine, of two kinds: one that sends bare
 * JPEG entropy data and one that sends its own JPEG header (its inquiry announces it). Each
 * kind has an engine per choice of settings, open once through scanlld.dll with that choice
 * set once: a SetCurrent of the whole settings document for every input that changed the
 * choice cost more than the job. Every input runs one job through the export's Read, the way
 * the HAL does (77: the next call gets a doubled buffer), from LOCK to UNLOCK.
 *
 * Input: byte 0 picks the engine and the settings (simplex or duplex; raw gray, raw colour
 * or JPEG colour; continuous or single-page), byte 1 the engine's duplex transfer mode
 * (0, 3, 5, 6, 7), byte 2 the capacity of each Read (63, 64, 65, 100, 1535, 1536, 4096,
 * 64 KiB, 1 MiB). The rest is a list of records, one per answer of the engine:
 *   kind 0:   image data, a 16-bit length and that many bytes (as many as are left, at
 *             least one);
 *   kind 1-5: image data as kind 0, then the information, width, length and size fields
 *             (32 bits each) of a CHECK that ends the READ: 1 end of the side, 2 restart
 *             pause, 3 blank page, 4 multifeed, 5 jam;
 *   kind 6:   image data as kind 0, then key, ASC and ASCQ and the four fields of any sense;
 *   kind 7:   one byte, bit 0: paper for the next media check.
 * When the records run out, a READ ends its side with one byte and the feeder is empty, so
 * every job ends.
 *
 * The driver must not crash, read or write out of bounds (ASan) or hang: a job that keeps
 * calling Read without the engine being read, or more often than its input can explain,
 * aborts as a finding.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/oleaut/bstr.h"

#include "interfaces/lld/LLDControlCodes.h"
#include "interfaces/lld/LLDPresentEvent.h"
#include "interfaces/lld/scanlld.h"

#include "fuzz_input.h"
#include "sim/engine/control.h"
#include "sim/engine/engine.h"
#include "sim/server/simulated_scanner.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/lld_library.h"

namespace {

constexpr uint8_t kReadNew = 0xA8;
constexpr uint8_t kMediaCheckNew = 0xE8;
constexpr uint16_t kImageData = 0x00;
constexpr DWORD kBoundaryJob = 6;
constexpr size_t kLargestBuffer = 64u << 20;
constexpr size_t kCapacities[] = {63, 64, 65, 100, 1535, 1536, 4096, 64u << 10, 1u << 20};
constexpr uint8_t kDuplexModes[] = {0, 3, 5, 6, 7};
/* Read calls in a row without an engine READ before the job counts as hung. */
constexpr unsigned kIdleReads = 64;

[[noreturn]] void fail(const char *message)
{
    std::fprintf(stderr, "read_path_fuzz: %s\n", message);
    std::abort();
}

/* The settings an input picks: the stream of both sides, JPEG transfer, the operating mode. */
struct Choice {
    bool duplex;
    const char16_t *front;
    const char16_t *back;
    bool jpeg;
    bool single;
};
constexpr Choice kChoices[] = {
    {false, u"Gray1", u"Gray2", false, false},   {true, u"Gray1", u"Gray2", false, false},
    {false, u"Color1", u"Color2", false, false}, {true, u"Color1", u"Color2", false, false},
    {true, u"Color1", u"Color2", true, false},   {false, u"Color1", u"Color2", true, false},
    {true, u"Color1", u"Color2", false, true},   {true, u"Color1", u"Color2", true, true},
};

/* Marks (or unmarks) the first node of xpath with attribute="true". */
bool mark(settings_test::Doc &doc, const std::u16string &xpath, const char16_t *attribute, bool on)
{
    if (!doc.store.SelectNode(xpath.c_str()))
        return false;
    const bool done
        = on ? doc.store.SetAttribute(attribute, u"true") : doc.store.RemoveAttribute(attribute);
    doc.store.SelectNode(u"/*");
    return done || !on;
}

/* Makes the value of that text current in an Enum below the stream. */
bool current(settings_test::Doc &doc, const std::u16string &stream, const char16_t *element,
             const char16_t *value)
{
    const std::u16string values = u"//Item[@ID=\"" + stream + u"\"]//" + element + u"/Enum/Value";
    while (doc.store.SelectNode((values + u"[@IsCurrent]").c_str()))
        doc.store.RemoveAttribute(u"IsCurrent");
    return mark(doc, values + u"[.=\"" + value + u"\"]", u"IsCurrent", true);
}

/* The feeder alone with the choice's streams, from the supported document. */
std::u16string settingsOf(const std::u16string &supported, const Choice &choice)
{
    settings_test::Doc doc(supported);
    const auto item = [](const std::u16string &id) { return u"//Item[@ID=\"" + id + u"\"]"; };
    bool ok = mark(doc, item(u"Flatbed"), u"IsSet", false)
        && mark(doc, item(u"Back1"), u"IsSet", choice.duplex)
        && current(doc, u"ADF", u"OperatingModes", choice.single ? u"Single" : u"Continuous");
    for (const std::u16string side : {u"1", u"2"}) {
        for (const char16_t *stream : {u"Mono", u"Gray", u"Color"})
            ok = ok && mark(doc, item(stream + side), u"IsSet", false);
    }
    for (const char16_t *stream : {choice.front, choice.back}) {
        ok = ok && mark(doc, item(stream), u"IsSet", true)
            && current(doc, stream, u"JPEGTransfer", choice.jpeg ? u"On" : u"Off");
    }
    return ok ? doc.xml() : std::u16string();
}

/* The engine's answers for one input; the handlers run on the engine's threads. */
class Script
{
public:
    void start(const uint8_t *data, size_t size)
    {
        std::lock_guard lock(mutex_);
        input_.emplace(data, size);
        paper_ = true;
        reads_ = 0;
    }

    void stop()
    {
        std::lock_guard lock(mutex_);
        input_.reset();
    }

    unsigned reads() const
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    sim::Reply read()
    {
        std::lock_guard lock(mutex_);
        ++reads_;
        sim::Reply reply;
        for (;;) {
            if (!input_ || input_->empty()) {
                paper_ = false;
                reply.data = {0};
                reply.status = 2;
                reply.sense = sim::makeSense(3, 0x80, 0x04);
                return reply;
            }
            const uint8_t kind = input_->byte() % 8;
            if (kind == 7) {
                paper_ = (input_->byte() & 1) != 0;
                continue;
            }
            /* an engine's READ always sends at least one byte */
            reply.data = input_->bytes(input_->u16());
            if (reply.data.empty())
                reply.data = {0};
            if (kind == 0)
                return reply;
            static constexpr uint8_t kAscq[] = {0, 0x04, 0x22, 0x21, 0x05, 0x01};
            sim::Sense sense = kind == 6
                ? sim::makeSense(input_->byte(), input_->byte(), input_->byte())
                : sim::makeSense(3, 0x80, kAscq[kind]);
            sense.information = input_->u32();
            for (uint32_t &counter : sense.counters)
                counter = input_->u32();
            reply.status = 2;
            reply.sense = sense;
            return reply;
        }
    }

    sim::Reply mediaCheck()
    {
        std::lock_guard lock(mutex_);
        sim::Reply reply;
        reply.data = {0, 0, 0, 0, uint8_t(paper_ ? 1 : 0)};
        return reply;
    }

private:
    mutable std::mutex mutex_;
    std::optional<FuzzInput> input_;
    bool paper_ = true;
    unsigned reads_ = 0;
};

/* One served engine with the driver open on it. */
class Scanner
{
public:
    Scanner(const char *name, bool engineHeader, Script &script,
            const scanstack::test::LLDLibrary &lld)
        : scanner_(engine_, name, sim::Serving::InProcess), lld_(lld)
    {
        if (engineHeader && sim::runControlCommand(engine_, "inquiry set 96 1").rfind("ok", 0) != 0)
            fail("the engine header is not announced");
        engine_.setHandler(
            kReadNew, kImageData,
            [&script](const sim::Command &, std::span<const uint8_t>) { return script.read(); });
        engine_.setHandler(kMediaCheckNew, std::nullopt,
                           [&script](const sim::Command &, std::span<const uint8_t>) {
                               return script.mediaCheck();
                           });
        if (!scanner_.plug())
            fail("the simulated scanner does not plug in");
        const std::u16string path = scanner_.interfacePath();
        present_.reset(CreateEventW(nullptr, TRUE, TRUE, GetPresentEventName(path).c_str()));
        handle_ = lld_.open(path);
        if (!handle_)
            fail("the driver does not open the scanner");
    }

    ~Scanner() { call(LLD_CC_CLOSE); }

    bool lock()
    {
        DWORD wait = 0;
        return call(LLD_CC_LOCK_SCANNER, nullptr, &wait, sizeof wait);
    }
    void unlock() { call(LLD_CC_UNLOCK_SCANNER); }
    void duplexMode(uint8_t mode)
    {
        engine_.editState([mode](sim::ScannerState &s) { s.duplexMode = mode; });
    }

    /* Sets the choice's settings. */
    void choose(const Choice &choice)
    {
        BSTR supported = nullptr;
        if (!call(LLD_CC_GET_SUPPORTED, nullptr, nullptr, 0, nullptr, 0, &supported))
            fail("no supported settings");
        const std::u16string document = settingsOf(settings_test::Take(supported), choice);
        if (document.empty())
            fail("a choice does not fit the supported settings");
        platform::UniqueBstr text(SysAllocString(document.c_str()));
        if (!call(LLD_CC_SET_CURRENT, text.get()))
            fail("a choice is refused");
    }

    PVOID handle() const { return handle_; }
    void clearCommandLog() { engine_.clearCommandLog(); }
    /* Fails when the driver broke the engine's protocol, naming how. */
    void expectNoViolations() const
    {
        if (engine_.violations() == 0)
            return;
        for (const std::string &reason : engine_.violationReasons())
            std::fprintf(stderr, "read_path_fuzz: violation: %s\n", reason.c_str());
        std::fprintf(stderr, "read_path_fuzz: the engine's command log:\n%s\n",
                     engine_.commandLogText().c_str());
        fail("the driver broke the engine's protocol");
    }

private:
    bool call(DWORD code, BSTR in = nullptr, PVOID pIn = nullptr, SIZE_T sizeIn = 0,
              PVOID pOut = nullptr, SIZE_T capacity = 0, BSTR *out = nullptr)
    {
        return lld_.call(handle_, code, in, pIn, sizeIn, pOut, capacity, out);
    }

    sim::Engine engine_;
    sim::SimulatedScanner scanner_;
    platform::UniqueKernelHandle present_;
    const scanstack::test::LLDLibrary &lld_;
    PVOID handle_ = nullptr;
};

struct Fixture {
    Script script;
    scanstack::test::LLDLibrary lld;
    /* Per kind (bare, engine header) and choice; each made on its first input. */
    std::unique_ptr<Scanner> scanners[2][std::size(kChoices)];

    Fixture()
    {
        if (!lld.load())
            fail("scanlld.dll does not load");
    }

    Scanner &scanner(bool engineHeader, size_t choice)
    {
        std::unique_ptr<Scanner> &scanner = scanners[engineHeader][choice];
        if (!scanner) {
            const std::string name = (engineHeader ? "fuzzhdr" : "fuzz") + std::to_string(choice);
            scanner = std::make_unique<Scanner>(name.c_str(), engineHeader, script, lld);
            scanner->choose(kChoices[choice]);
        }
        return *scanner;
    }
};

/* One job through Read to its end or its first failure. */
void readJob(Fixture &fixture, Scanner &scanner, size_t capacity, size_t records)
{
    /* Not cleared, as a client's buffer is not: filling megabytes an input may never touch
     * cost more than its job. Exactly that size, so a write beyond it is caught. */
    size_t room = capacity;
    std::unique_ptr<BYTE[]> buffer = std::make_unique_for_overwrite<BYTE[]>(room);
    DWORD boundary = kBoundaryJob;
    unsigned idle = 0;
    unsigned lastReads = 0;
    const size_t bound = 4 * records + 4 * kIdleReads;
    for (size_t call = 0;; ++call) {
        if (call > bound)
            fail("the job keeps reading beyond what its input holds");
        SIZE_T size = room;
        BSTR meta = nullptr;
        const BOOL ok = fixture.lld.read(scanner.handle(), buffer.get(), &size, &meta, &boundary);
        const std::u16string document = settings_test::Take(meta);
        if (size > room)
            fail("Read reported more bytes than the buffer holds");
        const unsigned reads = fixture.script.reads();
        idle = reads == lastReads ? idle + 1 : 0;
        lastReads = reads;
        if (idle > kIdleReads)
            fail("Read keeps answering without reading the engine");
        if (ok) {
            if (boundary == kBoundaryJob)
                return;
            continue;
        }
        if (document.find(u"<ErrorCode>77</ErrorCode>") == std::u16string::npos)
            return;
        if (room >= kLargestBuffer)
            fail("77 on the largest buffer");
        room *= 2;
        buffer = std::make_unique_for_overwrite<BYTE[]>(room);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture fixture;
    if (size < 3)
        return 0;
    Scanner &scanner
        = fixture.scanner((data[0] / std::size(kChoices)) % 2 != 0, data[0] % std::size(kChoices));
    scanner.duplexMode(kDuplexModes[data[1] % std::size(kDuplexModes)]);
    const size_t capacity = kCapacities[data[2] % std::size(kCapacities)];

    scanner.clearCommandLog();
    if (!scanner.lock())
        fail("the scanner does not lock");
    fixture.script.start(data + 3, size - 3);
    readJob(fixture, scanner, capacity, size);
    fixture.script.stop();
    scanner.unlock();
    scanner.expectNoViolations();
    return 0;
}
