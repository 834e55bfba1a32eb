// The open dialog's filter block as comdlg32 reads it: the name's CP932
// bytes, its pattern, each zero-terminated, then the empty name that ends the
// list. Written out byte for byte here, not taken from the program's
// sources: a wrong byte or a lost end must fail.
#include <gtest/gtest.h>

#include <string>

#include "rt/texts.h"

namespace {

TEST(OpenFilter, IsOneNameAndPatternThenTheEnd) {
  const std::string name = "\x42\x4D\x50\x83\x74\x83\x40\x83\x43\x83\x8B\x28\x2A\x2E\x62\x6D\x70\x29";
  ASSERT_EQ(name.size(), 18u);  // BMPファイル(*.bmp)
  const std::string expected = name + std::string("\0*.bmp\0\0", 8);
  EXPECT_EQ(std::string(text_open_filter, sizeof text_open_filter), expected);
}

}  // namespace
