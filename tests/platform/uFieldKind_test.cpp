/*
 * Checks four yes-or-no classes of FieldKind (whole number, fractional number, numeric, date)
 * against one table that states the expected answer for each listed kind.
 */
#include "platform/uFieldKind.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(FieldKind, KindClasses) {
  // No row sets more than one flag. A kind such as String, Bytes or Boolean sets none, so a
  // predicate that answers yes too widely is caught by it.
  struct Case { FieldKind kind; bool isInt, isFloat, isDate; };
  const Case cases[] = {
      {FieldKind::SmallInt, true, false, false},  {FieldKind::Integer, true, false, false},
      {FieldKind::Word, true, false, false},      {FieldKind::LargeInt, true, false, false},
      {FieldKind::AutoInc, true, false, false},   {FieldKind::Float, false, true, false},
      {FieldKind::Currency, false, true, false},  {FieldKind::BCD, false, true, false},
      {FieldKind::FmtBCD, false, true, false},    {FieldKind::Date, false, false, true},
      {FieldKind::Time, false, false, true},      {FieldKind::DateTime, false, false, true},
      {FieldKind::TimeStamp, false, false, true}, {FieldKind::String, false, false, false},
      {FieldKind::Bytes, false, false, false},    {FieldKind::VarBytes, false, false, false},
      {FieldKind::Memo, false, false, false},     {FieldKind::Boolean, false, false, false},
      {FieldKind::Unknown, false, false, false},
  };
  for (const Case& c : cases) {
    const auto name = FieldKindName(c.kind);
    EXPECT_EQ(IsIntKind(c.kind), c.isInt) << name;
    EXPECT_EQ(IsFloatKind(c.kind), c.isFloat) << name;
    // Numeric has no column of its own. It is expected to be the union of the two number classes,
    // so BCD counts and Date does not.
    EXPECT_EQ(IsNumericKind(c.kind), c.isInt || c.isFloat) << name;
    EXPECT_EQ(IsDateKind(c.kind), c.isDate) << name;
  }
}

}  // namespace
}  // namespace qrv
