// The flat tables behind the walk's bookkeeping, against std::map as the
// reference: the first entry for a key is the one kept, whatever the order
// of the keys, the all-ones key included.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dwarf/offset_map.h"

namespace {

// Keys from a small range (many repeats) and a few that hash alike or sit at
// the ends of the range.
std::vector<uint32_t> test_keys() {
  std::mt19937 rng(12345);
  std::vector<uint32_t> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back(rng() % 30000);
  for (uint32_t k : {0u, 1u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u}) {
    keys.push_back(k);
    keys.push_back(k);
  }
  return keys;
}

template <typename Map>
void check_first_entry_wins(Map& map) {
  std::map<uint32_t, uint32_t> reference;
  uint32_t n = 0;
  for (uint32_t k : test_keys()) {
    auto [value, added] = map.insert(k, n);
    auto [it, ref_added] = reference.emplace(k, n);
    ASSERT_EQ(added, ref_added) << k;
    ASSERT_EQ(*value, it->second) << k;
    ++n;
  }
  EXPECT_EQ(map.size(), reference.size());
  for (const auto& [k, v] : reference) {
    const uint32_t* found = map.find(k);
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(*found, v) << k;
  }
  EXPECT_EQ(map.find(30001), nullptr);
}

TEST(OffsetMap, FirstEntryWinsForEveryKey) {
  zv::OffsetMap<uint32_t> map;
  check_first_entry_wins(map);
}

TEST(OffsetMap, ClearForgetsEveryEntryAndTheMapFillsAgain) {
  zv::OffsetMap<uint32_t> map;
  for (uint32_t k = 0; k < 50000; ++k) map.insert(k * 7, k);
  map.insert(0xFFFFFFFF, 1);
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.find(7), nullptr);
  EXPECT_EQ(map.find(0xFFFFFFFF), nullptr);
  // Emptied again while small, then refilled: the shrunken table still holds all.
  map.clear();
  for (uint32_t k = 0; k < 1000; ++k) EXPECT_TRUE(map.insert(k * 3, k).second);
  for (uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(*map.find(k * 3), k);
}

TEST(DenseOffsetMap, KeysBelowAndAboveTheBoundAsInAHashedMap) {
  for (uint32_t bound : {0u, 1u, 10000u, 40000u}) {
    SCOPED_TRACE(bound);
    zv::DenseOffsetMap map;
    map.set_bound(bound);
    check_first_entry_wins(map);
  }
}

TEST(DenseOffsetMap, ClearForgetsBothPartsAndTheSameKeysComeBack) {
  zv::DenseOffsetMap map;
  map.set_bound(1000);
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t k = 0; k < 2000; k += 3) ASSERT_TRUE(map.insert(k, k + round).second) << k << " " << round;
    EXPECT_EQ(map.size(), 667u);
    EXPECT_EQ(*map.find(999), 999 + round);
    EXPECT_EQ(*map.find(1002), 1002 + round);
    EXPECT_EQ(map.find(1000), nullptr);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(999), nullptr);
    EXPECT_EQ(map.find(1002), nullptr);
  }
  // A new bound forgets what the array held.
  map.insert(5, 1);
  map.set_bound(100);
  EXPECT_EQ(map.find(5), nullptr);
}

TEST(OrderedOffsetMap, KeysInAnyOrderAsInOrder) {
  zv::OrderedOffsetMap<uint32_t> map;
  check_first_entry_wins(map);
}

TEST(OrderedOffsetMap, KeysSetAsideAreFoundAndNotAddedAgain) {
  zv::OrderedOffsetMap<uint32_t> map;
  for (uint32_t k = 10; k < 100000; k += 10) map.insert(k, k);
  // A reference ahead of the walk, then the walk reaching the keys before it.
  map.insert_aside(200005, 1);
  EXPECT_TRUE(map.insert(100000, 2).second);
  EXPECT_FALSE(map.insert(200005, 3).second);
  EXPECT_EQ(*map.find(200005), 1u);
  EXPECT_TRUE(map.insert(200010, 4).second);
  EXPECT_EQ(*map.find(99990), 99990u);
  EXPECT_EQ(map.find(99995), nullptr);
  map.clear();
  EXPECT_EQ(map.find(10), nullptr);
  EXPECT_EQ(map.find(200005), nullptr);
  EXPECT_TRUE(map.insert(5, 6).second);
  EXPECT_EQ(*map.find(5), 6u);
}

// Several keys ahead of the walk, reached in another order than they were
// set aside, some before the run passes them and some after.
TEST(OrderedOffsetMap, KeysSetAsideAheadAreFoundInAnyOrder) {
  zv::OrderedOffsetMap<uint32_t> map;
  map.insert_aside(300, 1);
  map.insert_aside(150, 2);
  map.insert_aside(500, 3);
  EXPECT_TRUE(map.insert(100, 4).second);
  // Met before the smaller key set aside.
  EXPECT_FALSE(map.insert(300, 5).second);
  EXPECT_FALSE(map.insert(150, 6).second);
  EXPECT_TRUE(map.insert(200, 7).second);
  EXPECT_FALSE(map.insert(150, 8).second);
  EXPECT_FALSE(map.insert(300, 9).second);
  EXPECT_TRUE(map.insert(400, 10).second);
  EXPECT_FALSE(map.insert(500, 11).second);
  EXPECT_TRUE(map.insert(600, 12).second);
  // A key set aside below the run, then one above it.
  map.insert_aside(50, 13);
  map.insert_aside(700, 14);
  EXPECT_FALSE(map.insert(50, 15).second);
  EXPECT_FALSE(map.insert(700, 16).second);
  const std::pair<uint32_t, uint32_t> expected[] = {{50, 13},  {100, 4}, {150, 2}, {200, 7},
                                                    {300, 1},  {400, 10}, {500, 3}, {600, 12}, {700, 14}};
  for (auto [key, value] : expected) {
    ASSERT_NE(map.find(key), nullptr) << key;
    EXPECT_EQ(*map.find(key), value) << key;
  }
  EXPECT_EQ(map.size(), 9u);
  // Emptied: nothing set aside before is met again.
  map.clear();
  map.insert_aside(20, 17);
  EXPECT_TRUE(map.insert(300, 18).second);
  EXPECT_FALSE(map.insert(20, 19).second);
  EXPECT_EQ(*map.find(20), 17u);
}

// Enough entries for a dozen chunks, the last of several megabytes.
TEST(ChunkedArray, EntriesStayWhereTheyAreAcrossLargeChunks) {
  zv::ChunkedArray<uint64_t> array;
  constexpr size_t kCount = 3'000'000;
  std::vector<const uint64_t*> where;
  for (size_t i = 0; i < kCount; ++i) {
    const uint64_t& e = array.push_back(i * 0x9E3779B97F4A7C15ull);
    if (i % 100'000 == 0) where.push_back(&e);
  }
  ASSERT_EQ(array.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(array[i], i * 0x9E3779B97F4A7C15ull) << i;
  for (size_t n = 0; n < where.size(); ++n) EXPECT_EQ(where[n], &array[n * 100'000]);
  array.clear();
  EXPECT_TRUE(array.empty());
  array.push_back(7);
  EXPECT_EQ(array[0], 7u);
}

TEST(TextStore, StoredTextsStayWhereTheyAre) {
  zv::TextStore store;
  std::vector<std::string_view> views;
  std::vector<std::string> texts;
  // Enough text for several blocks, and one text larger than a block.
  for (int i = 0; i < 60000; ++i) texts.push_back("name_" + std::to_string(i) + std::string(i % 40, 'x'));
  texts.push_back(std::string(3 << 20, 'y'));
  texts.push_back("");
  for (const std::string& t : texts) views.push_back(store.add(t));
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(views[i], texts[i]) << i;
    ASSERT_EQ(views[i].data()[views[i].size()], '\0') << i;
  }
}

}  // namespace
