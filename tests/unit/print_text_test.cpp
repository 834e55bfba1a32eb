#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rt/rt.h"

namespace {

// What print_text wrote to a file.
std::string printed(const char* format, const std::string& argument) {
  std::FILE* f = std::tmpfile();
  if (!f) return "no temporary file";
  print_text(f, format, argument.c_str());
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// Short texts, the longest that fits the Windows build's formatting buffer
// (1023 bytes and its zero), and longer ones: each goes whole.
TEST(PrintText, WritesTheWholeTextToAFile) {
  for (std::size_t length : {0u, 10u, 1020u, 1021u, 5000u}) {
    const std::string argument(length, 'n');
    EXPECT_EQ(printed("[%s]\n", argument), "[" + argument + "]\n") << length;
  }
}

}  // namespace
