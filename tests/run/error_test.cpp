// Where an error was raised: the raising call and its check, and what the
// raising thread was reading.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "elf/input.h"
#include "raised.h"

namespace {

using zvtest::error_of;
using Stream = zv::SectionReading::Stream;

// Line the next error must report. It lives outside the functions because the error ends them
// before they could return it.
int raising_line = 0;

void checks_twice(int which) {
  // __LINE__ + 1 means the line right below, so each of these assignments must stay directly above
  // its raising call. A line put between them would make the expected number one too small.
  raising_line = __LINE__ + 1;
  if (which == 1) zv::error_exit(zv::err::format, "first");
  raising_line = __LINE__ + 1;
  if (which == 2) zv::error_exit(zv::err::format);
  raising_line = __LINE__ + 1;
  // Reached when which is neither 1 nor 2. The table below passes 3 and expects code -1 with an
  // empty check.
  zv::error_exit_text("a message of its own");
}

void stops_at_an_undefined_type() {
  raising_line = __LINE__ + 1;
  zv::undefined_type_stop();
}

TEST(RaisedAt, TheRaisingCallAndItsCheck) {
  const struct {
    int which;
    int code;
    const char* check;
  } cases[] = {{1, zv::err::format, "first"}, {2, zv::err::format, ""}, {3, -1, ""}};
  for (const auto& c : cases) {
    std::optional<zv::RunError> e = error_of([&] { checks_twice(c.which); });
    ASSERT_TRUE(e) << c.which;
    EXPECT_EQ(zvtest::code_of(e), c.code) << c.which;
    EXPECT_TRUE(zvtest::names_function(e->function, "checks_twice")) << e->function;
    // For which = 2 the second assignment has replaced the first, so this holds the line of the
    // call that really ran.
    EXPECT_EQ(e->line, static_cast<uint32_t>(raising_line)) << c.which;
    EXPECT_STREQ(e->check, c.check);
    EXPECT_EQ(e->section, "") << "nothing was being read";
  }
  std::optional<zv::RunError> e = error_of(stops_at_an_undefined_type);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, zv::RunError::Kind::UndefinedType);
  EXPECT_TRUE(zvtest::names_function(e->function, "stops_at_an_undefined_type")) << e->function;
  EXPECT_EQ(e->line, static_cast<uint32_t>(raising_line));
}

TEST(RaisedAt, NamesFunctionMatchesWholeNamesOnly) {
  const char* pretty = "uint8_t zv::{anonymous}::Operands<Next>::byte() [with Next = zv::read(zv::Run&)::<lambda()>]";
  EXPECT_TRUE(zvtest::names_function(pretty, "byte"));
  EXPECT_TRUE(zvtest::names_function(pretty, "Operands::byte"));
  EXPECT_FALSE(zvtest::names_function(pretty, "yte"));
  EXPECT_FALSE(zvtest::names_function(pretty, "read")) << "a template argument is no name of the function";
  EXPECT_TRUE(zvtest::names_function("zv::read_abbreviations(zv::Run&)::<lambda()>", "read_abbreviations"));
  EXPECT_FALSE(zvtest::names_function("void zv::Input::past_end() const", "Input::require"));
  EXPECT_TRUE(zvtest::names_function("past_end", "Input::past_end")) << "a bare name";
  EXPECT_FALSE(zvtest::names_function("past_end", "end"));
}

// The stream positions a reader reports are file offsets; the error gives
// them as offsets into the section.
TEST(RaisedAt, TheSectionAndOffsetBeingRead) {
  std::vector<uint8_t> bytes(64);
  zv::Input in;
  in.open_bytes(bytes);
  // The block is filled from the direct position, so this seek has to come before block_fill.
  in.seek(16);
  in.block_fill();
  in.block_skip(6);  // the block stream at file offset 22
  in.seek(40);       // the direct stream at 40
  auto raise = [] { zv::error_exit(zv::err::format); };
  {
    // The offset is the stream's position less the section's start: 22 - 16 = 6 here, and 40 - 32
    // = 8 for .debug_loc below.
    const zv::SectionReading info(in, Stream::block, ".debug_info", 16);
    EXPECT_TRUE(zvtest::raised(error_of(raise), {zv::err::format, "", "", ".debug_info", 6}));
    {
      const zv::SectionReading loc(in, Stream::direct, ".debug_loc", 32);
      EXPECT_TRUE(zvtest::raised(error_of(raise), {zv::err::format, "", "", ".debug_loc", 8}));
      // The direct stream is at 40, before this section's start at 48, so there is no offset to
      // give.
      const zv::SectionReading ahead(in, Stream::direct, ".debug_line", 48);
      std::optional<zv::RunError> e = error_of(raise);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->section, ".debug_line");
      EXPECT_FALSE(e->has_offset) << "the stream has not come to the section";
    }
    EXPECT_TRUE(zvtest::raised(error_of(raise), {zv::err::format, "", "", ".debug_info", 6})) << "the outer again";
    // Made from a name alone, with no stream to take a position from. It hides the outer reading
    // while it lives.
    const zv::SectionReading named(".text");
    std::optional<zv::RunError> e = error_of(raise);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->section, ".text");
    EXPECT_FALSE(e->has_offset);
  }
  std::optional<zv::RunError> e = error_of(raise);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->section, "");
  EXPECT_FALSE(e->has_offset);
}

// The walk reads on several threads: one thread's section is not another's.
TEST(RaisedAt, EachThreadHasItsOwnPosition) {
  std::vector<uint8_t> bytes(16);
  zv::Input in;
  in.open_bytes(bytes);
  // The two promises fix the order: the other thread opens its section, this one raises, and only
  // then may the other close it.
  std::promise<void> reading, raised;
  std::thread other([&] {
    const zv::SectionReading info(in, Stream::direct, ".debug_info", 0);
    reading.set_value();
    raised.get_future().wait();
  });
  reading.get_future().wait();
  std::optional<zv::RunError> e = error_of([] { zv::error_exit(zv::err::read); });
  // Must come before the join, which would otherwise wait forever, and the join before
  // ASSERT_TRUE, whose early return would destroy a thread still joinable and terminate the
  // program.
  raised.set_value();
  other.join();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->section, "");
}

}  // namespace
