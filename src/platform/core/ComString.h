#pragma once
/* COM-style wide strings, laid out as the suite's hosts expect them:
 *
 *     [uint32 byte length][UTF-16 code units ...][uint16 0]
 *                          ^ the string is a pointer to the first code unit
 *
 * The byte length counts the code units only (2 per unit), not the prefix nor the terminating zero. A null
 * pointer is a valid string: the empty one. Strings are allocated and freed only by these functions, from the
 * process's C heap, so any party of the process may free a string another party allocated.
 *
 * The module links this code privately and does not export it. A host that is not part of the module gets the
 * same functions, exported under the same names, from the tiny shared library libZbOleAut.so (the stand-in
 * for the system's string allocator); see docs/platform.md. This header is valid C so that such a host can
 * use it.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
typedef char16_t ZbOleChar;
#define ZB_EXTERN_C extern "C"
#define ZB_NOEXCEPT noexcept
#else
typedef uint16_t ZbOleChar;
#define ZB_EXTERN_C
#define ZB_NOEXCEPT
#endif

/* A COM wide string: the pointer to its first code unit. */
typedef ZbOleChar* ZbBSTR;

#if defined(ZB_OLEAUT_EXPORTS)
#define ZB_OLEAUT_API ZB_EXTERN_C __attribute__((visibility("default")))
#else
#define ZB_OLEAUT_API ZB_EXTERN_C
#endif

/* A new string holding the zero-terminated text; null when text is null or memory is exhausted. */
ZB_OLEAUT_API ZbBSTR ZbSysAllocString(const ZbOleChar* text) ZB_NOEXCEPT;
/* A new string of length code units copied from text (zeros when text is null); null when memory is exhausted
 * or the length does not fit the prefix. */
ZB_OLEAUT_API ZbBSTR ZbSysAllocStringLen(const ZbOleChar* text, uint32_t length) ZB_NOEXCEPT;
/* Frees a string of this allocator; null does nothing. */
ZB_OLEAUT_API void ZbSysFreeString(ZbBSTR text) ZB_NOEXCEPT;
/* Number of code units, read from the prefix; 0 for null. */
ZB_OLEAUT_API uint32_t ZbSysStringLen(const ZbOleChar* text) ZB_NOEXCEPT;
/* Number of bytes of the code units, read from the prefix; 0 for null. */
ZB_OLEAUT_API uint32_t ZbSysStringByteLen(const ZbOleChar* text) ZB_NOEXCEPT;

#ifdef __cplusplus
#include <utility>

namespace zb {

// Owns one COM wide string and frees it when it goes away.
class ComString {
public:
    ComString() = default;
    explicit ComString(ZbBSTR text) : m_text(text) {}
    ~ComString() { ZbSysFreeString(m_text); }
    ComString(ComString&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    ComString& operator=(ComString&& other) noexcept {
        std::swap(m_text, other.m_text);
        return *this;
    }
    ComString(const ComString&) = delete;
    ComString& operator=(const ComString&) = delete;

    ZbBSTR get() const { return m_text; }
    uint32_t length() const { return ZbSysStringLen(m_text); }
    // The address of the owned variable, for functions that store a new string there (freeing the old one).
    ZbBSTR* out() { return &m_text; }

private:
    ZbBSTR m_text = nullptr;
};

} // namespace zb
#endif
