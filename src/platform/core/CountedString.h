#pragma once
// The module's own reference-counted wide string, the kind `CambiarTamanoW` receives. A string is the
// pointer to its first character; a null pointer is the empty string. The block it points into is laid out,
// at negative offsets from that pointer:
//
//     -16  int32   reserved, 0 (keeps the characters 8-byte aligned)
//     -12  uint16  code page, 1200 (UTF-16 little endian)
//     -10  uint16  element size, 2
//      -8  int32   reference count; -1 marks a constant that is never freed
//      -4  int32   length in UTF-16 code units
//       0  ...     the code units, then one 0 unit
//
// Blocks come from the process's C heap. Whoever holds a reference releases it; a callee that only reads
// a string received as an argument takes no reference (the caller keeps its own until the call returns).
#include <cstdint>
#include <string_view>
#include <utility>

namespace zb {

class CountedString {
public:
    static constexpr std::ptrdiff_t kHeaderSize = 16;
    static constexpr std::uint16_t kCodePageUtf16 = 1200;

    CountedString() = default;
    explicit CountedString(std::u16string_view text);
    ~CountedString();
    CountedString(const CountedString& other);
    CountedString& operator=(const CountedString& other);
    CountedString(CountedString&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)) {}
    CountedString& operator=(CountedString&& other) noexcept;

    const char16_t* data() const { return m_data; }
    std::int32_t length() const { return Length(m_data); }
    std::u16string_view view() const { return View(m_data); }

    // Readers of a string received as a raw pointer (null is the empty string).
    static std::int32_t Length(const char16_t* text);
    static std::int32_t RefCount(const char16_t* text);
    static std::u16string_view View(const char16_t* text);

private:
    static void AddRef(const char16_t* text);
    static void Release(const char16_t* text);

    const char16_t* m_data = nullptr;
};

} // namespace zb
