#include "ical/vcard_lines.h"

#include <gtest/gtest.h>

namespace tolvenar::ical {
namespace {

TEST(VcardLinesTest, Placeholder) {}

}  // namespace
}  // namespace tolvenar::ical
