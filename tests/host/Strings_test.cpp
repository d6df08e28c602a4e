// The two string layouts of the entry points, checked byte by byte as a foreign host would rely on them.
#include "platform/core/ComString.h"
#include "platform/core/CountedString.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The offset is in bytes, not characters, and is negative for header fields, which lie just before
// the text. Copying with memcpy avoids the alignment and aliasing rules that a cast pointer would
// break.
template <class T> T ReadAt(const void* base, std::ptrdiff_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof(T));
    return value;
}

// Six UTF-16 units take 12 bytes; the closing zero at index 6 is in neither length.
TEST(ComString, PrefixHoldsTheByteLengthAndTextEndsWithZero) {
    zb::ComString s(ZbSysAllocString(u"Cierre"));
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(ReadAt<uint32_t>(s.get(), -4), 12u);
    EXPECT_EQ(ZbSysStringLen(s.get()), 6u);
    EXPECT_EQ(ZbSysStringByteLen(s.get()), 12u);
    EXPECT_EQ(s.get()[6], 0);
    EXPECT_EQ(std::u16string_view(s.get()), u"Cierre");
}

// The explicit count decides the length, so a zero at index 1 does not cut the text short.
TEST(ComString, CountedAllocationKeepsEmbeddedZeros) {
    const char16_t text[] = {u'a', 0, u'b'};
    zb::ComString s(ZbSysAllocStringLen(text, 3));
    EXPECT_EQ(ZbSysStringLen(s.get()), 3u);
    EXPECT_EQ(s.get()[2], u'b');
    zb::ComString zeros(ZbSysAllocStringLen(nullptr, 2));
    EXPECT_EQ(zeros.get()[0], 0);
    EXPECT_EQ(ZbSysStringLen(zeros.get()), 2u);
}

// Null stays null, while u"" gets a real block of length 0, so a null test does not detect every
// empty string.
TEST(ComString, NullIsTheEmptyString) {
    EXPECT_EQ(ZbSysAllocString(nullptr), nullptr);
    EXPECT_EQ(ZbSysStringLen(nullptr), 0u);
    ZbSysFreeString(nullptr);
    zb::ComString empty(ZbSysAllocString(u""));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.length(), 0u);
}

// Walking back from the text: length, reference count, element size, code page.
TEST(CountedString, HeaderLayout) {
    const zb::CountedString s(u"600");
    const char16_t* p = s.data();
    EXPECT_EQ(ReadAt<int32_t>(p, -4), 3);
    EXPECT_EQ(ReadAt<int32_t>(p, -8), 1);
    EXPECT_EQ(ReadAt<uint16_t>(p, -10), 2);
    EXPECT_EQ(ReadAt<uint16_t>(p, -12), 1200);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
}

// Leaving the inner scope drops the count from 2 to 1 and the block survives for its remaining
// owner.
TEST(CountedString, CopiesShareOneBlockUntilTheLastGoes) {
    zb::CountedString a(u"800");
    {
        const zb::CountedString b = a;
        EXPECT_EQ(b.data(), a.data());
        EXPECT_EQ(zb::CountedString::RefCount(a.data()), 2);
    }
    EXPECT_EQ(zb::CountedString::RefCount(a.data()), 1);
    zb::CountedString c;
    c = std::move(a);
    EXPECT_EQ(c.view(), u"800");
}

// Unlike a ComString made from u"", an empty CountedString has null data, so the static helpers
// must accept null.
TEST(CountedString, EmptyIsNull) {
    const zb::CountedString s(u"");
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(zb::CountedString::Length(nullptr), 0);
    EXPECT_TRUE(zb::CountedString::View(nullptr).empty());
}

} // namespace
