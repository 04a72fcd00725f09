/*
 * Parsing and running control lines.
 *
 * Decisions: words are separated by blanks; numbers are decimal or 0x-prefixed hex; a rule's
 * data type "*" matches any (and every command that has none); words after a complete
 * command are an error rather than ignored, so a typo never passes silently.
 */
#include "sim/engine/control.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

// Thrown by the parsing helpers and the command handlers; runControlCommand catches only this type
// and turns its text into the "error: " answer, so any other exception leaves the function.
struct ControlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits a line into blank-separated words and hands them out in order through a cursor; each
// helper consumes the words it reads, and end() rejects whatever is left.
class Words
{
public:
    explicit Words(std::string_view line)
    {
        std::istringstream in {std::string(line)};
        // Extraction with >> skips any run of spaces or tabs, so an empty or all-blank line yields
        // no words.
        for (std::string w; in >> w;)
            words_.push_back(w);
    }

    bool done() const { return next_ >= words_.size(); }
    std::optional<std::string> peek() const
    {
        return done() ? std::nullopt : std::optional(words_[next_]);
    }
    std::string word(const char *what)
    {
        if (done())
            throw ControlError(std::string("missing ") + what);
        return words_[next_++];
    }
    bool accept(std::string_view w)
    {
        if (peek() != w)
            return false;
        ++next_;
        return true;
    }
    // Consumes one word and reads it as an unsigned number no larger than max; base 0 lets
    // strtoull take both decimal and 0x-prefixed hex.
    uint32_t number(const char *what, uint32_t max = UINT32_MAX)
    {
        std::string w = word(what);
        errno = 0;
        char *end = nullptr;
        unsigned long long v = std::strtoull(w.c_str(), &end, 0);
        // The checks reject, in order, overflow (ERANGE), a word with no digits, trailing
        // characters such as "12x", a minus sign (strtoull would accept "-1" and wrap it to a huge
        // value), and anything above max. For example, number("ASC", 255) on "0x100" reads 256 and
        // throws "bad ASC '0x100'".
        if (errno != 0 || end == w.c_str() || *end != 0 || w[0] == '-' || v > max)
            throw ControlError("bad " + std::string(what) + " '" + w + "'");
        // The cast cannot truncate because v is at most max, and max is at most UINT32_MAX.
        return uint32_t(v);
    }
    bool onOff(const char *what)
    {
        std::string w = word(what);
        if (w == "on")
            return true;
        if (w == "off")
            return false;
        throw ControlError("expected on or off, got '" + w + "'");
    }
    // Called after the last expected word, so a trailing typo becomes an error instead of being
    // ignored.
    void end()
    {
        if (!done())
            throw ControlError("unexpected '" + words_[next_] + "'");
    }

private:
    std::vector<std::string> words_;
    size_t next_ = 0;
};

Phase phaseWord(Words &w)
{
    std::string p = w.word("phase");
    if (p == "command")
        return Phase::Command;
    if (p == "data")
        return Phase::Data;
    if (p == "status")
        return Phase::Status;
    throw ControlError("unknown phase '" + p + "'");
}

Action actionWords(Words &w)
{
    using Kind = Action::Kind;
    Action a;
    std::string kind = w.word("action");
    // A check takes either a condition name, whose sense comes from senseOf, or three numbers. The
    // name is tried first, so a word that is a condition name is never read as a sense key.
    if (kind == "check") {
        a.kind = Kind::Check;
        std::string first = w.word("sense");
        if (auto c = conditionNamed(first)) {
            a.sense = senseOf(*c);
        } else {
            // The first word has already been consumed, so it is parsed again through a one-word
            // Words to get the same number checks. The key must fit in 0-15. For example, "check 5
            // 0x24 0" gives key 5, ASC 0x24 and ASCQ 0.
            Words key(first);
            a.sense.key = uint8_t(key.number("sense key", 15));
            a.sense.asc = uint8_t(w.number("ASC", 255));
            a.sense.ascq = uint8_t(w.number("ASCQ", 255));
        }
    } else if (kind == "hang") {
        a.kind = Kind::Hang;
        a.phase = phaseWord(w);
    } else if (kind == "stall") {
        a.kind = Kind::Stall;
        a.phase = phaseWord(w);
    } else if (kind == "delay") {
        a.kind = Kind::Delay;
        a.value = w.number("milliseconds");
    } else if (kind == "short-data") {
        a.kind = Kind::ShortData;
        a.phase = Phase::Data;
        a.value = w.number("byte count");
    } else if (kind == "short-status") {
        a.kind = Kind::ShortStatus;
        a.phase = Phase::Status;
        a.value = w.number("byte count");
    } else if (kind == "status") {
        a.kind = Kind::StatusByte;
        a.phase = Phase::Status;
        a.value = w.number("status byte", 255);
    } else if (kind == "disconnect") {
        a.kind = Kind::Disconnect;
        if (w.accept("mid-data")) {
            a.midData = true;
            a.phase = Phase::Data;
            a.value = w.number("byte count");
        }
        if (w.accept("reconnect"))
            a.reconnectMs = w.number("milliseconds");
    } else {
        throw ControlError("unknown action '" + kind + "'");
    }
    return a;
}

// The syntax is "rule clear" or "rule <opcode> <data type|*> <occurrence> <action...>", and the
// answer reports the new rule total.
std::string rule(Engine &engine, Words &w)
{
    if (w.accept("clear")) {
        w.end();
        engine.clearRules();
        return "ok";
    }
    InjectionRule r;
    r.opcode = uint8_t(w.number("opcode", 255));
    // "*" leaves dataType empty, and an empty dataType matches any data type, including commands
    // that have none.
    if (!w.accept("*"))
        r.dataType = uint16_t(w.number("data type", 0xFFFF));
    r.occurrence = w.number("occurrence");
    r.action = actionWords(w);
    w.end();
    engine.addRule(r);
    return "ok " + std::to_string(engine.ruleCount()) + " rules";
}

// The options are checked in sequence, so "after" must come before "reconnect". For example,
// "disconnect reconnect 5 after 3" fails at end() with "unexpected 'after'". With no options, the
// unplug starts at once and no reconnect is scheduled.
std::string disconnectDevice(Engine &engine, Words &w)
{
    std::chrono::milliseconds after {0};
    std::optional<std::chrono::milliseconds> reconnect;
    if (w.accept("after"))
        after = std::chrono::milliseconds(w.number("milliseconds"));
    if (w.accept("reconnect"))
        reconnect = std::chrono::milliseconds(w.number("milliseconds"));
    w.end();
    engine.unplug(reconnect, after);
    return "ok";
}

std::string reconnectDevice(Engine &engine, Words &w)
{
    std::chrono::milliseconds after {0};
    if (w.accept("after"))
        after = std::chrono::milliseconds(w.number("milliseconds"));
    w.end();
    engine.plug(after);
    return "ok";
}

// Every remaining word must be a byte from 0 to 255, and at least one is required.
std::string stale(Engine &engine, Words &w)
{
    std::vector<uint8_t> bytes;
    while (!w.done())
        bytes.push_back(uint8_t(w.number("byte", 255)));
    if (bytes.empty())
        throw ControlError("missing byte");
    engine.queueStaleBytes(std::move(bytes));
    return "ok";
}

// "condition clear" forces Ready on and zeroes the not-ready countdown. Ready cannot be named
// directly, so only the other conditions can be switched on or off.
std::string condition(Engine &engine, Words &w)
{
    std::string name = w.word("condition");
    if (name == "clear") {
        w.end();
        engine.setCondition(Condition::Ready, true);
        engine.notReady(0);
        return "ok";
    }
    auto c = conditionNamed(name);
    if (!c || *c == Condition::Ready)
        throw ControlError("unknown condition '" + name + "'");
    bool on = w.onOff("on/off");
    w.end();
    engine.setCondition(*c, on);
    return "ok";
}

// The indices arrive as one comma-separated word. For example, "press 1,3 long 7" gives indices
// {1,3}, a long press and function 7. Each item goes through its own one-word Words, so an empty
// item, as in "1,,3", fails with "missing button index".
std::string press(Engine &engine, Words &w)
{
    std::vector<uint8_t> indices;
    std::string list = w.word("button indices");
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        Words one(item);
        indices.push_back(uint8_t(one.number("button index", 255)));
    }
    std::string kind = w.word("short or long");
    if (kind != "short" && kind != "long")
        throw ControlError("expected short or long, got '" + kind + "'");
    uint8_t function = uint8_t(w.number("function number", 255));
    w.end();
    engine.pressButton(indices, kind == "long", function);
    return "ok";
}

// "size" pads the inquiry record with zeros or cuts it to the new length. In the New generation,
// when the record has at least 5 bytes, bytes 3-4 then carry the size big-endian; for example,
// 0x0124 stores 0x01 and 0x24.
std::string inquiry(Engine &engine, Words &w)
{
    std::string what = w.word("size or set");
    if (what == "size") {
        uint32_t size = w.number("size", 0xFFFF);
        w.end();
        engine.editState([&](ScannerState &s) {
            s.inquiry.resize(size, 0);
            if (engine.generation() == Generation::New && size >= 5) {
                s.inquiry[3] = uint8_t(size >> 8);
                s.inquiry[4] = uint8_t(size);
            }
        });
        return "ok";
    }
    if (what == "set") {
        uint32_t offset = w.number("offset", 0xFFFF);
        std::vector<uint8_t> bytes;
        while (!w.done())
            bytes.push_back(uint8_t(w.number("byte", 255)));
        // The bounds test runs inside editState against the current record length, and its result
        // is carried out through fits, so the error is thrown only after the edit callback returns
        // and nothing is written. For example, an offset of 40 with 3 bytes needs a record of at
        // least 43 bytes.
        bool fits = true;
        engine.editState([&](ScannerState &s) {
            fits = offset + bytes.size() <= s.inquiry.size();
            if (fits)
                std::copy(bytes.begin(), bytes.end(), s.inquiry.begin() + offset);
        });
        if (!fits)
            throw ControlError("beyond the record");
        return "ok";
    }
    throw ControlError("expected size or set, got '" + what + "'");
}

// The syntax is "nvram head long|short [size n]". Omitting size resets nvramAnswerSize to empty,
// so the answer goes back to its natural length.
std::string nvramHead(Engine &engine, Words &w)
{
    if (w.word("head") != "head")
        throw ControlError("expected head");
    std::string form = w.word("long or short");
    if (form != "long" && form != "short")
        throw ControlError("expected long or short, got '" + form + "'");
    std::optional<uint32_t> size;
    if (w.accept("size"))
        size = w.number("size", 0xFFFF);
    w.end();
    engine.editState([&](ScannerState &s) {
        s.nvramLongHead = form == "long";
        s.nvramAnswerSize = size;
    });
    return "ok";
}

// The count is capped at 250. Omitting "header" clears the override, so the LCD header read then
// reports the string count itself.
std::string lcd(Engine &engine, Words &w)
{
    if (w.word("strings") != "strings")
        throw ControlError("expected strings");
    uint16_t n = uint16_t(w.number("count", 250));
    std::optional<uint16_t> header;
    if (w.accept("header"))
        header = uint16_t(w.number("header count", 0xFFFF));
    w.end();
    engine.editState([&](ScannerState &s) {
        s.lcdStrings = n;
        s.lcdHeaderCount = header;
    });
    return "ok";
}

std::string log(Engine &engine, Words &w)
{
    if (w.accept("clear")) {
        w.end();
        engine.clearCommandLog();
        return "ok";
    }
    w.end();
    auto records = engine.commandLog();
    return "ok " + std::to_string(records.size()) + " commands\n" + engine.commandLogText();
}

/* `sheets <count> [lines <n>] [duplex-lines <front> <back>] [blank <i> [front|back]]
 * [multifeed <i> <line>] [jam <i> <line>] [jam-before <i>]`, sheet indices from 1. */
std::string sheets(Engine &engine, Words &w)
{
    // Builds a fresh stack of default sheets and applies the options in any order and any number
    // of times. sheetAt accepts indices from 1 to count, so with a count of 0 every indexed option
    // fails.
    uint32_t count = w.number("sheet count", 10000);
    std::vector<Sheet> stack(count);
    auto sheetAt = [&]() -> Sheet & {
        uint32_t i = w.number("sheet index", count);
        if (i == 0)
            throw ControlError("sheet indices start at 1");
        return stack[i - 1];
    };
    while (!w.done()) {
        std::string option = w.word("option");
        // lines and duplex-lines apply to every sheet, and the later option overwrites the earlier
        // one.
        if (option == "lines") {
            uint32_t n = w.number("lines");
            for (auto &sheet : stack)
                sheet.frontLines = sheet.backLines = n;
        } else if (option == "duplex-lines") {
            uint32_t front = w.number("front lines"), back = w.number("back lines");
            for (auto &sheet : stack) {
                sheet.frontLines = front;
                sheet.backLines = back;
            }
        } else if (option == "blank") {
            Sheet &sheet = sheetAt();
            // "back" is only looked for when "front" is absent. The blank flags accumulate with
            // ||, so "blank 2 front blank 2 back" leaves both sides of sheet 2 blank, while a
            // plain "blank 2" blanks both sides at once.
            bool onlyFront = w.accept("front"), onlyBack = !onlyFront && w.accept("back");
            sheet.blankFront = sheet.blankFront || !onlyBack;
            sheet.blankBack = sheet.blankBack || !onlyFront;
        } else if (option == "multifeed") {
            Sheet &sheet = sheetAt();
            sheet.multifeedAtLine = w.number("line");
        } else if (option == "jam") {
            Sheet &sheet = sheetAt();
            sheet.jamAtLine = w.number("line");
        } else if (option == "jam-before") {
            sheetAt().jamBeforeFeed = true;
        } else {
            throw ControlError("unknown sheet option '" + option + "'");
        }
    }
    engine.loadSheets(std::move(stack));
    return "ok " + std::to_string(engine.sheetsInFeeder()) + " sheets";
}

/* `flatbed [lines <n>] [blank]`: the sheet on the glass. */
std::string flatbed(Engine &engine, Words &w)
{
    // The options are accepted in sequence, so "lines" must come before "blank". A sheet without
    // "blank" gets a non-blank front.
    Sheet sheet;
    if (w.accept("lines"))
        sheet.frontLines = w.number("lines");
    sheet.blankFront = w.accept("blank");
    w.end();
    engine.placeOnFlatbed(sheet);
    return "ok";
}

using Handler = std::function<std::string(Engine &, Words &)>;

/* Applies a parsed change to the scanner state. */
std::string set(Engine &engine, const std::function<void(ScannerState &)> &change)
{
    engine.editState(change);
    return "ok";
}

/* `ledger`: the sheets taken, one line each (sheet_ledger.h); `ledger clear` empties it. */
std::string ledger(Engine &engine, Words &w)
{
    if (w.accept("clear")) {
        w.end();
        return set(engine, [](ScannerState &s) { s.ledger.clear(); });
    }
    w.end();
    // The ledger is copied into a local vector, and the text is built from that copy.
    const std::vector<SheetRecord> records = engine.state().ledger;
    std::string text = "ok " + std::to_string(records.size()) + " sheets";
    for (const SheetRecord &record : records)
        text += "\n" + sheetRecordText(record);
    return text;
}

// Declared ahead because help lists the table and the table contains help.
const std::map<std::string, Handler> &commands();

std::string help(Engine &, Words &w)
{
    w.end();
    std::string text = "ok";
    // std::map iterates in key order, so help lists the command names alphabetically.
    for (const auto &[name, handler] : commands())
        text += " " + name;
    return text;
}

const std::map<std::string, Handler> &commands()
{
    // This function-local static is built once, on the first call, and then shared by every later
    // call.
    static const std::map<std::string, Handler> table = {
        {"help", help},
        {"rule", rule},
        {"disconnect", disconnectDevice},
        {"reconnect", reconnectDevice},
        {"stale", stale},
        {"stream",
         [](Engine &e, Words &w) {
             bool on = w.onOff("on/off");
             w.end();
             e.setEndlessStream(on);
             return std::string("ok");
         }},
        {"condition", condition},
        {"not-ready",
         [](Engine &e, Words &w) {
             uint32_t n = w.number("count");
             w.end();
             e.notReady(n);
             return std::string("ok");
         }},
        {"cover-open",
         [](Engine &e, Words &w) {
             bool on = w.onOff("on/off");
             w.end();
             e.coverOpen(on);
             return std::string("ok");
         }},
        {"lamp-warming",
         [](Engine &e, Words &w) {
             uint32_t n = w.number("count");
             w.end();
             e.lampWarming(n);
             return std::string("ok");
         }},
        {"calibration-sheet",
         [](Engine &e, Words &w) {
             bool on = w.onOff("on/off");
             w.end();
             e.calibrationSheet(on);
             return std::string("ok");
         }},
        {"press", press},
        {"inquiry", inquiry},
        {"nvram", nvramHead},
        {"lcd", lcd},
        {"paper",
         [](Engine &e, Words &w) {
             bool on = w.onOff("on/off");
             // The tray bits are capped at 0x30 and fall back to 0 when "tray" is omitted. Turning
             // paper off also empties the feeder.
             uint8_t tray = 0;
             if (w.accept("tray"))
                 tray = uint8_t(w.number("tray bits", 0x30));
             w.end();
             return set(e, [&](ScannerState &s) {
                 s.paper = on;
                 s.trayBits = tray;
                 if (!on)
                     s.feeder.clear();
             });
         }},
        {"calibration",
         [](Engine &e, Words &w) {
             if (w.word("steps") != "steps")
                 throw ControlError("expected steps");
             uint16_t steps = uint16_t(w.number("step count", 0xFFFF));
             // The poll count defaults to 0 when "polls" is omitted.
             uint32_t polls = 0;
             if (w.accept("polls"))
                 polls = w.number("polls");
             w.end();
             return set(e, [&](ScannerState &s) {
                 s.calibrationSteps = steps;
                 s.calibrationStepPolls = polls;
             });
         }},
        {"firmware",
         [](Engine &e, Words &w) {
             if (w.word("reboot") != "reboot")
                 throw ControlError("expected reboot");
             bool on = w.onOff("on/off");
             w.end();
             return set(e, [&](ScannerState &s) { s.rebootAfterFlash = on; });
         }},
        {"duplex",
         [](Engine &e, Words &w) {
             uint8_t mode = uint8_t(w.number("mode", 255));
             // The line count defaults to 16 when "lines" is omitted, matching the scripted
             // default that the duplex-mode read answers.
             uint16_t lines = 16;
             if (w.accept("lines"))
                 lines = uint16_t(w.number("lines", 0xFFFF));
             w.end();
             return set(e, [&](ScannerState &s) {
                 s.duplexMode = mode;
                 s.duplexLines = lines;
             });
         }},
        {"background",
         [](Engine &e, Words &w) {
             std::string shade = w.word("light or dark");
             if (shade != "light" && shade != "dark")
                 throw ControlError("expected light or dark, got '" + shade + "'");
             w.end();
             return set(e, [&](ScannerState &s) { s.darkBackground = shade == "dark"; });
         }},
        {"sheets", sheets},
        {"flatbed", flatbed},
        {"exif",
         [](Engine &e, Words &w) {
             if (w.word("make") != "make")
                 throw ControlError("expected make");
             bool on = w.onOff("on/off");
             w.end();
             return set(e, [&](ScannerState &s) {
                 // "on" stores kEngineExifMake, and "off" clears the make entirely.
                 s.exifMake = on ? std::optional<std::string>(kEngineExifMake) : std::nullopt;
             });
         }},
        {"log", log},
        {"ledger", ledger},
        {"violations",
         [](Engine &e, Words &w) {
             w.end();
             return "ok " + std::to_string(e.violations());
         }},
    };
    return table;
}

} // namespace

// This is the entry point. An empty line and an unknown first word are answered directly, without
// throwing; after that, only a ControlError raised by the chosen handler is turned into an "error:
// " answer.
std::string runControlCommand(Engine &engine, std::string_view line)
{
    Words w(line);
    if (w.done())
        return "error: empty line";
    std::string name = w.word("command");
    auto it = commands().find(name);
    if (it == commands().end())
        return "error: unknown command '" + name + "'";
    try {
        return it->second(engine, w);
    } catch (const ControlError &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace sim
