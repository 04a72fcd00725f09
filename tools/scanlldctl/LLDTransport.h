/*
 * LLDTransport: a scan through the driver library's exports on an open device, as the HAL
 * reads it (BlockReader).
 *
 * Ownership: borrows the client; owns its block reader. Thread rule: thread-bound.
 */
#pragma once

#include "BlockReader.h"
#include "LLDClient.h"
#include "ScanTransport.h"

namespace scanlldctl {

class LLDTransport final : public ScanTransport
{
public:
    LLDTransport(const LLDClient &client, PVOID handle, size_t blockSize)
        : client_(client), handle_(handle), reader_(client.read, handle, blockSize)
    {
    }

    const char *program() const override { return "scanlldctl"; }
    bool lock(ReadFailure &failure) override;
    void unlock() override;
    bool supportedSettings(std::string &document, ReadFailure &failure) override;
    bool currentSettings(std::string &document, ReadFailure &failure) override;
    bool setSettings(const std::string &document, bool *adjusted, ReadFailure &failure) override;
    bool nextPiece(Piece &piece, ReadFailure &failure) override
    {
        return reader_.next(piece, failure);
    }

private:
    bool settingsOf(DWORD code, std::string &document, ReadFailure &failure);

    const LLDClient &client_;
    PVOID handle_;
    BlockReader reader_;
};

} // namespace scanlldctl
