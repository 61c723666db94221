/*
 * Checks how a variant converts its content when read as another type: integers narrow by dropping
 * high bits, integer text parses, and other mixes raise a type mismatch.
 */
#include <gtest/gtest.h>

#include "port/ado/ado_constants.h"
#include "port/ado/com_error.h"
#include "port/ado/variant.h"

namespace os::ado {

namespace {

// Takes a plain function pointer, so the lambdas passed in can't capture. Returns kOk if nothing
// is thrown.
ErrorCode ErrorOf(void (*call)()) {
  try {
    call();
  } catch (const ComError& e) {
    return e.Error();
  }
  return kOk;
}

}  // namespace

// Reading 16 bits wraps and doesn't fail: 40000 - 65536 is -25536, and 65541 leaves 5. The stored
// value keeps its 32 bits.
TEST(AdoVariant, SixteenBitContentOfAThirtyTwoBitValueIsItsLowHalf) {
  struct Case {
    int32_t value;
    int16_t low;
  } cases[] = {{40000, -25536}, {32767, 32767}, {65536 + 5, 5}, {-1, -1}, {-40000, 25536}};
  for (const Case& c : cases) {
    Variant v = Variant::FromInt32(c.value);
    EXPECT_EQ(v.Int16(), c.low) << c.value;
    EXPECT_EQ(v.Int32(), c.value);
  }
  EXPECT_EQ(Variant::FromInt16(-7).Int32(), -7);
}

// Spaces around a number are accepted, but trailing letters, empty text and values beyond 32 bits
// aren't. Text "40000" read as 16 bits wraps like the integer does.
TEST(AdoVariant, IntegerTextCoercesAndEverythingElseMismatches) {
  EXPECT_EQ(Variant::FromText(u" 42 ").Int32(), 42);
  EXPECT_EQ(Variant::FromText(u"40000").Int16(), -25536);
  EXPECT_EQ(Variant::FromInt32(-12).Text(), u"-12");
  EXPECT_EQ(ErrorOf([] { Variant::FromText(u"12abc").Int32(); }), kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant::FromText(u"99999999999").Int32(); }), kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant::FromText(u"").Int32(); }), kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant::Null().Text(); }), kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant::FromBytes({1}).Int32(); }), kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant::FromText(u"x").Bytes(); }), kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant::FromInt32(1).Date(); }), kTypeMismatch);
  EXPECT_EQ(Variant::FromBytes({1, 2}).Type(), kVariantArray | kVariantByte);
  EXPECT_TRUE(Variant::Null().IsNull());
}

}  // namespace os::ado
