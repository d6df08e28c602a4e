/*
 * Allocates, measures and frees wide strings whose byte length is stored just ahead of the text.
 * Callers hold a pointer into the middle of the block, so freeing and measuring first step back to
 * its start.
 */
#include "platform/core/ComString.h"
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

// The prefix sits just before the first code unit; the allocation starts at the prefix.
unsigned char* Block(const ZbOleChar* text) {
    return reinterpret_cast<unsigned char*>(const_cast<ZbOleChar*>(text)) - kPrefix;
}

} // namespace

ZbBSTR ZbSysAllocStringLen(const ZbOleChar* text, uint32_t length) noexcept {
    // Keeps the byte count within 32 bits: a length of 2147483648 would double to 4294967296 and
    // wrap to 0.
    if (length > std::numeric_limits<uint32_t>::max() / sizeof(ZbOleChar))
        return nullptr;
    const uint32_t bytes = length * sizeof(ZbOleChar);
    // Three units take 4 + 6 + 2 = 12 bytes, and the prefix then holds 6.
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + size_t{bytes} + sizeof(ZbOleChar)));
    if (!block)
        return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    auto* units = reinterpret_cast<ZbOleChar*>(block + kPrefix);
    if (text)
        std::memcpy(units, text, bytes);
    else
        std::memset(units, 0, bytes);
    units[length] = 0;
    return units;
}

ZbBSTR ZbSysAllocString(const ZbOleChar* text) noexcept {
    if (!text)
        return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    if (length > std::numeric_limits<uint32_t>::max())
        return nullptr;
    return ZbSysAllocStringLen(text, static_cast<uint32_t>(length));
}

void ZbSysFreeString(ZbBSTR text) noexcept {
    if (text)
        std::free(Block(text));
}

uint32_t ZbSysStringByteLen(const ZbOleChar* text) noexcept {
    // Null has no prefix to read, so it is answered before stepping back.
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, Block(text), kPrefix);
    return bytes;
}

uint32_t ZbSysStringLen(const ZbOleChar* text) noexcept {
    return ZbSysStringByteLen(text) / sizeof(ZbOleChar);
}
