#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#if defined(__GLIBCXX__)

namespace tolvenar {
namespace {

TEST(TerminateHandlerTest, NamesTheExceptionAndWhatItSays) {
  // The program's own handler stands in for the library's verbose one.
  auto escape = [] {
    try {
      throw std::runtime_error("the stack would not unwind");
    } catch (...) {
      std::terminate();  // as when an exception leaves a noexcept function
    }
  };
  EXPECT_DEATH(escape(),
               "terminate called after throwing an instance of "
               "'St13runtime_error'\n  what\\(\\):  the stack would not unwind");
  EXPECT_DEATH(std::terminate(), "terminate called without an active exception");
}

}  // namespace
}  // namespace tolvenar

#endif  // defined(__GLIBCXX__)
