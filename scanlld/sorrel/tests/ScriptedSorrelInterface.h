/*
 * A command interface for tests whose TransportCommand moves nothing: it records every command
 * (CDB, direction, length asked, the block written) and answers from a script, one answer per
 * command, in order. An answer gives the bytes a READ delivers, a plain failure with its
 * transport code, or a CHECK CONDITION with the sense data that the automatic sense fetched.
 *
 * It keeps the outcome members as the real transport does: m_abyCommand, m_SenseData and
 * m_nLastError cleared at the start (unless a sense is on its way), m_dwDataTransferred, and
 * after a CHECK CONDITION m_byStatus 2, the mapped code and the data-phase count in sense bytes
 * 8-11. A command with no answer left fails the test and the command.
 *
 *   ScriptedSorrelInterface scanner;
 *   scanner.script({ScriptedAnswer::deliver({0, 0, 0, 0, 1})});
 *   EXPECT_TRUE(scanner.ReadLampStatusNew(&status));
 *   EXPECT_EQ(scanner.commands()[0].cdb[0], 0xA8);
 *
 * One thread at a time (the test's).
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/CSorrelInterface.h"
#include "scanlld/sorrel/SorrelErrors.h"

/* One command's answer. */
struct ScriptedAnswer {
    /* Bytes a READ delivers; at most the length asked arrive. */
    std::vector<BYTE> data;
    /* Fails without CHECK CONDITION, leaving transportError in m_nLastError. */
    bool fails = false;
    int transportError = SR_ERR_UNKNOWN;
    /* Fails with CHECK CONDITION and this sense data (after the data phase). */
    std::optional<SorrelSenseData> sense;

    static ScriptedAnswer succeed() { return {}; }
    static ScriptedAnswer deliver(std::vector<BYTE> bytes)
    {
        ScriptedAnswer answer;
        answer.data = std::move(bytes);
        return answer;
    }
    static ScriptedAnswer fail(int code)
    {
        ScriptedAnswer answer;
        answer.fails = true;
        answer.transportError = code;
        return answer;
    }
    static ScriptedAnswer checkCondition(const SorrelSenseData &senseData,
                                         std::vector<BYTE> bytes = {})
    {
        ScriptedAnswer answer;
        answer.data = std::move(bytes);
        answer.sense = senseData;
        return answer;
    }
};

/* One command as the interface handed it to the transport. */
struct ScriptedCommand {
    std::vector<BYTE> cdb;
    DWORD direction;
    /* The data length the command carries (0 after the no-data correction). */
    DWORD dataLength;
    /* The block of a write. */
    std::vector<BYTE> written;
};

/* Sense data in host order: key byte (with the ILI bit when wanted), ASC, ASCQ, information. */
inline SorrelSenseData MakeSenseData(BYTE senseKey, BYTE asc, BYTE ascq, DWORD information = 0)
{
    SorrelSenseData sense;
    sense.set(SorrelSenseData::ErrorCode, BYTE {0x70});
    sense.set(SorrelSenseData::SenseKey, senseKey);
    sense.set(SorrelSenseData::InfoBytes, information);
    sense.set(SorrelSenseData::ASC, asc);
    sense.set(SorrelSenseData::ASCQ, ascq);
    return sense;
}

/* Sets the three counters of an end-of-page sense in host order: the first two are a high
 * byte and a 16-bit value, the third a 32-bit value. */
inline void SetSenseCounters(SorrelSenseData &sense, DWORD first, DWORD second, DWORD third)
{
    for (const auto &[offset, value] : {std::pair {SorrelSenseData::FirstCounter, first},
                                        std::pair {SorrelSenseData::SecondCounter, second}}) {
        sense.bytes[offset] = static_cast<BYTE>(value >> 16);
        sense.set(RecordField<WORD> {offset + 1}, static_cast<WORD>(value));
    }
    sense.set(SorrelSenseData::ThirdCounter, third);
}

/*
 * The scripted interface. Owned by the test; no device is bound.
 */
class ScriptedSorrelInterface : public CSorrelInterface
{
public:
    /* A test may leave an outcome behind to see what the next command does with it. */
    using CSorrelInterface::m_dwDataTransferred;
    using CSorrelInterface::m_SenseData;

    void script(std::initializer_list<ScriptedAnswer> answers)
    {
        answers_.insert(answers_.end(), answers.begin(), answers.end());
    }
    const std::vector<ScriptedCommand> &commands() const { return commands_; }
    size_t unusedAnswers() const { return answers_.size(); }
    void forget() { commands_.clear(); }

    BOOL TransportCommand(const BYTE *cdb, DWORD cdbLength, BYTE *data, DWORD dataLength,
                          DWORD direction) override
    {
        if (!data || dataLength == 0) {
            direction = SR_DIR_NONE;
            dataLength = 0;
        }
        std::memset(m_abyCommand, 0, sizeof m_abyCommand);
        std::memcpy(m_abyCommand, cdb, std::min<size_t>(cdbLength, sizeof m_abyCommand));
        if (!m_bInSense) {
            m_SenseData.clear();
            m_nLastError = 0;
        }
        m_dwDataTransferred = 0;

        ScriptedCommand command {
            std::vector<BYTE>(cdb, cdb + cdbLength), direction, dataLength, {}};
        if (direction == SR_DIR_WRITE)
            command.written.assign(data, data + dataLength);
        commands_.push_back(command);

        if (answers_.empty()) {
            ADD_FAILURE() << "unscripted command 0x" << std::hex << int {cdb[0]};
            m_nLastError = LLD_ERR_CANNOT_CONNECT;
            return FALSE;
        }
        const ScriptedAnswer answer = answers_.front();
        answers_.pop_front();

        if (answer.fails) {
            m_nLastError = answer.transportError;
            return FALSE;
        }
        if (direction == SR_DIR_READ) {
            m_dwDataTransferred
                = static_cast<DWORD>(std::min<size_t>(answer.data.size(), dataLength));
            std::copy_n(answer.data.begin(), m_dwDataTransferred, data);
        } else if (direction == SR_DIR_WRITE) {
            m_dwDataTransferred = dataLength;
        }
        if (answer.sense) {
            m_byStatus = 2;
            m_SenseData = *answer.sense;
            m_nLastError = MapSenseToError(m_SenseData);
            m_SenseData.set(SorrelSenseData::CommandInfo, m_dwDataTransferred);
            return FALSE;
        }
        m_byStatus = 0;
        return TRUE;
    }

private:
    std::deque<ScriptedAnswer> answers_;
    std::vector<ScriptedCommand> commands_;
};
