/*
 * Implements a shared, immutable wide string whose header sits directly before its characters.
 * Construction allocates header and text as one block with a count of 1; copies share that block
 * and raise the count, and the release that drops the last reference frees it. The static readers
 * work on bare character pointers and reach the header by stepping back from them.
 */
#include "platform/core/CountedString.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace zb {

namespace {

struct Header {
    std::int32_t reserved;
    std::uint16_t codePage;
    std::uint16_t elemSize;
    std::int32_t refCount;
    std::int32_t length;
};
// HeaderOf steps back by this size, so padding or a new field would break the published layout.
static_assert(sizeof(Header) == CountedString::kHeaderSize);

Header* HeaderOf(const char16_t* text) {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(const_cast<char16_t*>(text)) - sizeof(Header));
}

} // namespace

CountedString::CountedString(std::u16string_view text) {
    // Empty text allocates nothing and stays null.
    if (text.empty())
        return;
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::bad_alloc();
    const std::size_t units = text.size();
    // The extra unit is the terminator: "ab" takes 16 + 3 * 2 = 22 bytes, while the stored length
    // is 2.
    void* block = std::malloc(sizeof(Header) + (units + 1) * sizeof(char16_t));
    if (!block)
        throw std::bad_alloc();
    auto* header = static_cast<Header*>(block);
    *header = Header{0, kCodePageUtf16, sizeof(char16_t), 1, static_cast<std::int32_t>(units)};
    auto* chars = reinterpret_cast<char16_t*>(header + 1);
    std::memcpy(chars, text.data(), units * sizeof(char16_t));
    chars[units] = 0;
    m_data = chars;
}

CountedString::~CountedString() {
    Release(m_data);
}

CountedString::CountedString(const CountedString& other) : m_data(other.m_data) {
    AddRef(m_data);
}

CountedString& CountedString::operator=(const CountedString& other) {
    // The new reference is taken before the old one is dropped; in a self-assignment the reverse
    // order could free the block still being assigned.
    AddRef(other.m_data);
    Release(m_data);
    m_data = other.m_data;
    return *this;
}

CountedString& CountedString::operator=(CountedString&& other) noexcept {
    // The previous string moves into the other object, which releases it later.
    std::swap(m_data, other.m_data);
    return *this;
}

std::int32_t CountedString::Length(const char16_t* text) {
    return text ? HeaderOf(text)->length : 0;
}

std::int32_t CountedString::RefCount(const char16_t* text) {
    return text ? std::atomic_ref<std::int32_t>(HeaderOf(text)->refCount).load() : 0;
}

std::u16string_view CountedString::View(const char16_t* text) {
    const std::int32_t length = Length(text);
    return length > 0 ? std::u16string_view(text, static_cast<std::size_t>(length)) : std::u16string_view();
}

void CountedString::AddRef(const char16_t* text) {
    if (!text)
        return;
    std::atomic_ref<std::int32_t> count(HeaderOf(text)->refCount);
    // A negative count marks a constant, whose header is left unwritten.
    if (count.load() >= 0)
        count.fetch_add(1);
}

void CountedString::Release(const char16_t* text) {
    if (!text)
        return;
    std::atomic_ref<std::int32_t> count(HeaderOf(text)->refCount);
    // fetch_sub returns the count before the subtraction, so 1 identifies the last holder.
    if (count.load() >= 0 && count.fetch_sub(1) == 1)
        std::free(HeaderOf(text));
}

} // namespace zb
