/*
 * The tracer's lines. Every failure inside is caught here: a traced method never sees an
 * exception from its tracer.
 */
#include "foundation/trace/CFuncTrace.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/kernel/processthreadsapi.h"

#include "foundation/logging/LogFormat.h"

namespace {

const DWORD kZeroWord = 0;

bool hasInfo(const DWORD *word)
{
    return (LevelWordLoad(word) & LOG_ENTRY_INFO) != 0;
}

template<typename T> T readValue(const void *value)
{
    T result;
    std::memcpy(&result, value, sizeof(T));
    return result;
}

} // namespace

CFuncTrace::CFuncTrace(const WCHAR *functionName, std::shared_ptr<CLogInterface> sink,
                       const std::u16string &featureName, const DWORD *featureWord,
                       const std::u16string &dataFeatureName, const DWORD *dataWord)
    : m_pLogInterface(std::move(sink)), m_strFeatureName(featureName),
      m_strDataFeatureName(dataFeatureName),
      m_pdwFeatureFlag(featureWord ? featureWord : &kZeroWord), m_pszFunctionName(functionName),
      m_pdwDataFlag(dataWord ? dataWord : &kZeroWord)
{
    if (!hasInfo(m_pdwFeatureFlag))
        return;
    try {
        log(LOG_ENTRY_INFO, m_strFeatureName, m_pszFunctionName + std::u16string(u" Entered."));
    } catch (...) {
        /* The entry is lost; the method runs on. */
    }
}

CFuncTrace::~CFuncTrace()
{
    logOutputParams();
    logExited();
}

void CFuncTrace::log(LogEntryClass level, const std::u16string &name, const std::u16string &text)
{
    if (!m_pLogInterface)
        return;
    std::u16string timestamp = GetLogTimestamp();
    m_pLogInterface->Log(level, GetCurrentProcessId(), GetCurrentThreadId(), timestamp.c_str(),
                         name.c_str(), text.c_str());
}

void CFuncTrace::PrintV(const WCHAR *format, va_list args)
{
    if (!hasInfo(m_pdwDataFlag))
        return;
    try {
        std::unique_ptr<WCHAR[]> text = FormatLogBuffer(format, args);
        if (text)
            log(LOG_ENTRY_INFO, m_strDataFeatureName,
                m_pszFunctionName + std::u16string(u": ") + text.get());
    } catch (...) {
        /* The line is lost; the method runs on. */
    }
}

void CFuncTrace::Print(const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

#define CFUNCTRACE_SET_RETURN_(setter, type, slot)                                                 \
    void CFuncTrace::setter(type *result, const WCHAR *format, ...)                                \
    {                                                                                              \
        slot = result;                                                                             \
        if (!format)                                                                               \
            return;                                                                                \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        PrintV(format, args);                                                                      \
        va_end(args);                                                                              \
    }

CFUNCTRACE_SET_RETURN_(SetReturnHR, HRESULT, m_phrReturn)
CFUNCTRACE_SET_RETURN_(SetReturnBool, bool, m_pbReturn)
CFUNCTRACE_SET_RETURN_(SetReturnInt, int, m_piReturn)
CFUNCTRACE_SET_RETURN_(SetReturnString, std::u16string, m_pstrReturn)
CFUNCTRACE_SET_RETURN_(SetReturnPtr, void, m_ppReturn)
CFUNCTRACE_SET_RETURN_(SetReturnDWORD, DWORD, m_pdwReturn)
CFUNCTRACE_SET_RETURN_(SetReturnWORD, WORD, m_pwReturn)
CFUNCTRACE_SET_RETURN_(SetReturnFloat, float, m_pfReturn)

#undef CFUNCTRACE_SET_RETURN_

void CFuncTrace::AddOutputParams(const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    DWORD index = 0;
    while (format) {
        const void *value = va_arg(args, const void *);
        DWORD type = va_arg(args, DWORD);
        if (!value)
            break;
        m_mapOutputParams[index++] = OutputParam {format, type, value};
        format = va_arg(args, const WCHAR *);
    }
    va_end(args);
}

void CFuncTrace::logOutputParams()
{
    if (!hasInfo(m_pdwDataFlag) || m_mapOutputParams.empty())
        return;
    try {
        std::u16string text = m_pszFunctionName + std::u16string(u": ");
        try {
            const WCHAR *separator = u"";
            for (const auto &[index, param] : m_mapOutputParams) {
                text += separator;
                separator = u", ";
                const WCHAR *format = param.format;
                const void *value = param.value;
                switch (param.type) {
                case FUNC_TRACE_PARAM_BYTE:
                case FUNC_TRACE_PARAM_UCHAR:
                    text += FormatLogText(nullptr, format, readValue<BYTE>(value));
                    break;
                case FUNC_TRACE_PARAM_CHAR:
                    text += FormatLogText(nullptr, format, readValue<signed char>(value));
                    break;
                case FUNC_TRACE_PARAM_WORD:
                    text += FormatLogText(nullptr, format, readValue<WORD>(value));
                    break;
                case FUNC_TRACE_PARAM_SHORT:
                    text += FormatLogText(nullptr, format, readValue<SHORT>(value));
                    break;
                case FUNC_TRACE_PARAM_INT:
                case FUNC_TRACE_PARAM_DWORD:
                    text += FormatLogText(nullptr, format, readValue<DWORD>(value));
                    break;
                case FUNC_TRACE_PARAM_FLOAT:
                    text += FormatLogText(nullptr, format,
                                          static_cast<double>(readValue<float>(value)));
                    break;
                case FUNC_TRACE_PARAM_DOUBLE:
                    text += FormatLogText(nullptr, format, readValue<double>(value));
                    break;
                case FUNC_TRACE_PARAM_INT64:
                case FUNC_TRACE_PARAM_UINT64:
                case FUNC_TRACE_PARAM_PTR:
                    text += FormatLogText(nullptr, format, readValue<uint64_t>(value));
                    break;
                case FUNC_TRACE_PARAM_WSTRING:
                    text += FormatLogText(nullptr, format,
                                          static_cast<const std::u16string *>(value)->c_str());
                    break;
                default:
                    text += u"[Unknown Param Type]";
                    break;
                }
            }
        } catch (...) {
            log(LOG_ENTRY_ERROR, m_strDataFeatureName, text + u" Exception Caught.");
            return;
        }
        log(LOG_ENTRY_INFO, m_strDataFeatureName, text);
    } catch (...) {
        try {
            log(LOG_ENTRY_ERROR, m_strFeatureName,
                u"Unhandled exception while trying to log output paramters");
        } catch (...) {
            /* Nothing more can be told. */
        }
    }
}

std::u16string CFuncTrace::resultPart() const
{
    if (m_phrReturn)
        return FormatLogText(nullptr, u": (0x%08X)", *m_phrReturn);
    if (m_pbReturn)
        return FormatLogText(nullptr, u": (%s)", *m_pbReturn ? u"TRUE" : u"FALSE");
    if (m_piReturn)
        return FormatLogText(nullptr, u": (%d)", *m_piReturn);
    if (m_pstrReturn)
        return FormatLogText(nullptr, u": (%s)", m_pstrReturn->c_str());
    if (m_ppReturn)
        return FormatLogText(nullptr, u": (0x%8X)",
                             static_cast<DWORD>(readValue<uintptr_t>(m_ppReturn)));
    if (m_pdwReturn)
        return FormatLogText(nullptr, u": (0x%8X)", *m_pdwReturn);
    if (m_pwReturn)
        return FormatLogText(nullptr, u": (0x%4X)", *m_pwReturn);
    if (m_pfReturn)
        return FormatLogText(nullptr, u": (%f)", static_cast<double>(*m_pfReturn));
    return u".";
}

void CFuncTrace::logExited()
{
    try {
        std::u16string text = m_pszFunctionName + std::u16string(u" Exited");
        try {
            text += resultPart();
        } catch (...) {
            log(LOG_ENTRY_ERROR, m_strFeatureName,
                u"Unhandled exception while trying to log return code");
        }
        log(LOG_ENTRY_INFO, m_strFeatureName, text);
    } catch (...) {
        /* The exited line is lost. */
    }
}
