/*
 * _OrvDiagSink: the diagnostics sink, the log sink that takes every feature's levels from the
 * diagnostics configuration server and hands every entry to the configured emitter library.
 *
 * Decisions:
 * - The emitter is loaded only from an absolute path that is not itself a symbolic link,
 *   naming a regular file owned by root or the effective user and writable by nobody else,
 *   in folders (up to the root) that only root or that user can change (a world-writable
 *   folder counts only with the sticky bit), so the file can't be swapped between the check
 *   and the load. Anything else is refused with a debugger line, and the sink keeps
 *   emitting nothing.
 * - Log reads the emitter binding under a shared lock and a swap replaces it under the
 *   exclusive one, so an emitter is never freed under a Log call. The new library is loaded
 *   before the old one is freed; the path is remembered only once Emit is bound, so a path
 *   that failed is tried again at the next change.
 * - Shutdown() does what the destruction of the sink does to the outside (disconnect the
 *   event sink, revoke the global table's registration, release the server); the sink thread
 *   calls it outside the start lock, once the sink is out of the holder and can no longer
 *   handle change events, because disconnecting waits for an event being delivered. Log stays
 *   callable after it (the emitter stays loaded until the process ends).
 *
 * Owned through the log holder's shared_ptr. Thread-safe: Log and GetLevel run on any thread,
 * OnConfigChanged on the server's event thread; the sink lock serializes configuration
 * reading; the constructor and Shutdown run on the sink thread.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/com/disp_event_sink.h"
#include "platform/com/git.h"
#include "platform/oleaut/comptr.h"

#include "interfaces/diag/OrvDiagConfig.h"
#include "interfaces/diag/OrvDiagEmit.h"

#include "foundation/logging/CLogInterface.h"

class _OrvDiagSink : public CLogInterface, public platform::DispEventSink
{
public:
    _OrvDiagSink(const std::u16string &company, const std::u16string &application);
    ~_OrvDiagSink() override;

    void Log(LogEntryClass level, DWORD processId, DWORD threadId, const WCHAR *timestamp,
             const WCHAR *featureName, const WCHAR *text) override;
    DWORD *GetLevel(std::u16string featureName) override;

    /* Whether the server was created: only such a sink is published. */
    bool HasConfiguration() const { return m_pConfig != nullptr; }
    /* Levels and emitter from the server; a failing call throws _com_error. */
    void ReadConfiguration(IOrvDiagConfig *pConfig);
    /* The server's change event. */
    HRESULT OnConfigChanged();
    void Shutdown();

protected:
    HRESULT onEvent(DISPID dispid, DISPPARAMS *params) override;

private:
    void SwapEmitter(const std::u16string &path);

    platform::ComPtr<IOrvDiagConfig> m_pConfig;
    std::atomic<DWORD> m_dwGitCookie {0};
    const std::u16string m_strCompany;
    const std::u16string m_strApplication;
    std::u16string m_strEmitterPath; /* guarded by m_csSinkLock */
    HMODULE m_hEmitter = nullptr; /* guarded by m_emitterLock */
    OrvDiagEmitProc m_pfnEmit = nullptr; /* guarded by m_emitterLock */
    std::mutex m_csSinkLock; /* serializes ReadConfiguration */
    std::shared_mutex m_emitterLock; /* shared in Log, exclusive in a swap */
    platform::ComPtr<IGlobalInterfaceTable> m_pGit;
};
