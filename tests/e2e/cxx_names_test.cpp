// Names and classes of C++ functions and variables in real GCC output: a
// class qualifies only its own members, a namespace-level function or
// variable declared in a header is external, and so are member functions
// defined out of line (GCC puts DW_AT_external on the declaration only).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "object/kfo_reader.h"
#include "run/cli.h"
#include "test_support.h"

namespace {

std::map<std::string, uint8_t> public_classes(const std::string& fixture) {
  zv::MemoryResult r = zv::convert_memory({}, zvtest::read_file(zvtest::fixture("real/" + fixture)));
  EXPECT_EQ(r.status, 0) << r.console;
  std::map<std::string, uint8_t> out;
  zv::KfoReadResult k = zv::read_kfo(r.object.data(), r.object.size());
  EXPECT_TRUE(k.ok());
  for (const zv::KfoRecord& rec : k.records)
    if (const auto* p = std::get_if<zv::PublicRecord>(&rec.rec)) out.emplace(std::string(p->name), p->cls);
  return out;
}

class CxxNames : public ::testing::TestWithParam<const char*> {};

TEST_P(CxxNames, ClassesQualifyOnlyTheirMembers) {
  std::map<std::string, uint8_t> pub = public_classes(GetParam());
  // From src/geom.h and src/geom.cpp: free functions and variables of the
  // namespaces geo and geo::detail, declared after the classes.
  struct Expect {
    const char* name;
    uint8_t cls;
  };
  const Expect expected[] = {
      {"swap_points", zv::sc::EXT}, {"total_area", zv::sc::EXT}, {"draw_calls", zv::sc::EXT},
      {"Point::move", zv::sc::EXT}, {"Circle::area", zv::sc::EXT}, {"Rect::area", zv::sc::EXT},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    auto it = pub.find(e.name);
    ASSERT_NE(it, pub.end());
    EXPECT_EQ(it->second, e.cls);
  }
  for (const char* wrong : {"Circle::swap_points", "Circle::total_area", "Point::draw_calls"})
    EXPECT_EQ(pub.count(wrong), 0u) << wrong;
}

INSTANTIATE_TEST_SUITE_P(Real, CxxNames, ::testing::Values("arm_cxx_O0_dw3.elf", "arm_cxx_O1_dw3.elf"));

}  // namespace
