/*
 * The scoped function tracer: an entered line when a traced method starts, and at its end the
 * output parameters on the data channel and an exited line with the method's result.
 *
 * Decisions:
 * - The tracer holds its own reference to the sink and copies the owner's names, so it stays
 *   sound when the sink is removed, or the owning object destroyed, while the method runs;
 *   its exit lines still go to the sink it started with.
 * - A null word pointer reads as a word of 0 (a static one, never the owner's).
 * - The 16-bit and float result slots have setters of their own (SetReturnWORD,
 *   SetReturnFloat), like the other six.
 * - A parameter of an unknown type prints "[Unknown Param Type]" in its place.
 */
#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <string>

#include "platform/base/wintypes.h"

#include "foundation/logging/CLogInterface.h"

/* How AddOutputParams reads a parameter's value. */
enum FuncTraceParamType : DWORD {
    FUNC_TRACE_PARAM_BYTE = 0, /* unsigned 8-bit */
    FUNC_TRACE_PARAM_CHAR = 1, /* signed 8-bit */
    FUNC_TRACE_PARAM_UCHAR = 2, /* unsigned 8-bit */
    FUNC_TRACE_PARAM_WORD = 3, /* unsigned 16-bit */
    FUNC_TRACE_PARAM_INT = 4, /* 32-bit integer */
    FUNC_TRACE_PARAM_SHORT = 5, /* signed 16-bit */
    FUNC_TRACE_PARAM_DWORD = 6, /* 32-bit integer */
    FUNC_TRACE_PARAM_FLOAT = 7, /* 32-bit float, formatted as a double */
    FUNC_TRACE_PARAM_DOUBLE = 8, /* 64-bit float */
    FUNC_TRACE_PARAM_INT64 = 9, /* 64-bit value */
    FUNC_TRACE_PARAM_UINT64 = 10, /* 64-bit value */
    FUNC_TRACE_PARAM_WSTRING = 11, /* std::u16string, its characters for "%s" */
    FUNC_TRACE_PARAM_PTR = 12, /* 64-bit value, e.g. a const WCHAR * for "%s" */
};

/*
 * Traces one run of a method. Owned by the method's CFuncTraceHolder; belongs to the thread
 * running the method. Reads the level words at each step, so a level changed while the method
 * runs takes effect at its exit.
 */
class CFuncTrace
{
public:
    /* Logs the entered line when the feature word has the information bit. functionName must
     * outlive the tracer (a literal). */
    CFuncTrace(const WCHAR *functionName, std::shared_ptr<CLogInterface> sink,
               const std::u16string &featureName, const DWORD *featureWord,
               const std::u16string &dataFeatureName, const DWORD *dataWord);
    CFuncTrace(const CFuncTrace &) = delete;
    CFuncTrace &operator=(const CFuncTrace &) = delete;
    /* Logs the parameters line and the exited line; never throws. */
    virtual ~CFuncTrace();

    /* "<function>: <text>" on the data channel when its information bit is set. */
    void PrintV(const WCHAR *format, va_list args);
    void Print(const WCHAR *format, ...);

    /* Register the variable holding the result; a format also runs PrintV with the rest. The
     * variable must outlive the tracer. */
    void SetReturnHR(HRESULT *phr, const WCHAR *format = nullptr, ...);
    void SetReturnBool(bool *pbResult, const WCHAR *format = nullptr, ...);
    void SetReturnInt(int *piResult, const WCHAR *format = nullptr, ...);
    void SetReturnString(std::u16string *pstrResult, const WCHAR *format = nullptr, ...);
    /* ppResult is the address of a pointer variable of any type. */
    void SetReturnPtr(void *ppResult, const WCHAR *format = nullptr, ...);
    void SetReturnDWORD(DWORD *pdwResult, const WCHAR *format = nullptr, ...);
    void SetReturnWORD(WORD *pwResult, const WCHAR *format = nullptr, ...);
    void SetReturnFloat(float *pfResult, const WCHAR *format = nullptr, ...);

    /* Triples (const WCHAR *format, const void *value, FuncTraceParamType type) ended by a null
     * format; stored at indexes 0, 1, ... replacing earlier records of those indexes. */
    void AddOutputParams(const WCHAR *format, ...);

private:
    struct OutputParam {
        const WCHAR *format;
        DWORD type;
        const void *value;
    };

    void log(LogEntryClass level, const std::u16string &name, const std::u16string &text);
    void logOutputParams();
    void logExited();
    std::u16string resultPart() const;

    std::shared_ptr<CLogInterface> m_pLogInterface;
    const std::u16string m_strFeatureName;
    const std::u16string m_strDataFeatureName;
    const DWORD *m_pdwFeatureFlag;
    const WCHAR *m_pszFunctionName;
    const DWORD *m_pdwDataFlag;

    HRESULT *m_phrReturn = nullptr;
    bool *m_pbReturn = nullptr;
    int *m_piReturn = nullptr;
    std::u16string *m_pstrReturn = nullptr;
    void *m_ppReturn = nullptr; /* address of a pointer variable */
    DWORD *m_pdwReturn = nullptr;
    WORD *m_pwReturn = nullptr;
    float *m_pfReturn = nullptr;

    std::map<DWORD, OutputParam> m_mapOutputParams;
};
