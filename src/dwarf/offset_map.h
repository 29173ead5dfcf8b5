#pragma once
// Flat tables for the walk's bookkeeping: an open-addressing hash map keyed
// by 32-bit DIE offsets, and an append-only store of NUL-terminated names.
// Millions of entries are added in a large walk; node-based maps with a
// string per entry spent more time in the allocator than in the conversion.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

// Values are trivially copyable; every key, 0xFFFFFFFF included, can be stored.
template <typename V>
class OffsetMap {
 public:
  V* find(uint32_t key) {
    if (key == kEmpty) return has_empty_key_ ? &empty_key_value_ : nullptr;
    if (slots_.empty()) return nullptr;
    for (uint32_t i = home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == key) return &s.value;
      if (s.key == kEmpty) return nullptr;
    }
  }
  const V* find(uint32_t key) const { return const_cast<OffsetMap*>(this)->find(key); }

  // The entry of the key, added with value when there was none; second tells
  // whether it was added. The pointer holds until the next insert.
  std::pair<V*, bool> insert(uint32_t key, const V& value) {
    if (key == kEmpty) {
      if (has_empty_key_) return {&empty_key_value_, false};
      has_empty_key_ = true;
      empty_key_value_ = value;
      ++size_;
      return {&empty_key_value_, true};
    }
    // At most three quarters full, so that a probe ends soon.
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    for (uint32_t i = home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == key) return {&s.value, false};
      if (s.key == kEmpty) {
        s.key = key;
        s.value = value;
        ++used_;
        ++size_;
        return {&s.value, true};
      }
    }
  }

  size_t size() const { return size_; }

  // Forgets every entry. The table keeps room for about as many entries as it
  // held, so that emptying it often costs no more than filling it did.
  void clear() {
    if (size_ == 0 && slots_.size() <= kMinSlots) return;
    size_t want = kMinSlots;
    while (want * 3 < static_cast<size_t>(used_) * 8) want *= 2;
    if (slots_.size() > want * 2) {
      allocate(want);
    } else {
      for (Slot& s : slots_) s.key = kEmpty;
    }
    used_ = 0;
    size_ = 0;
    has_empty_key_ = false;
  }
  // Forgets every entry and gives the memory back.
  void release() {
    std::vector<Slot>().swap(slots_);
    mask_ = 0;
    used_ = 0;
    size_ = 0;
    has_empty_key_ = false;
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr size_t kMinSlots = 64;
  struct Slot {
    uint32_t key;
    V value;
  };

  uint32_t home(uint32_t key) const { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }

  void allocate(size_t n) {
    slots_.assign(n, Slot{kEmpty, V{}});
    mask_ = static_cast<uint32_t>(n - 1);
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    allocate(old.empty() ? kMinSlots : old.size() * 2);
    for (const Slot& s : old) {
      if (s.key == kEmpty) continue;
      uint32_t i = home(s.key);
      while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  uint32_t mask_ = 0;
  uint32_t used_ = 0;  // slots in use
  size_t size_ = 0;    // entries, the all-ones key included
  bool has_empty_key_ = false;
  V empty_key_value_{};
};

// Entries keyed by DIE offsets that mostly arrive in increasing order, as the
// walk meets the DIEs: those are appended to a sorted array (no scattered
// writes into a large table); a key that comes out of order goes to a hash
// map. Every key is in one of the two.
template <typename V>
class OrderedOffsetMap {
 public:
  V* find(uint32_t key) {
    if (count_ != 0 && key <= last_key_) {
      // The first entry whose key is not below key.
      size_t lo = 0, hi = count_;
      while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (at(mid).key < key) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < count_ && at(lo).key == key) return &at(lo).value;
    }
    return others_.find(key);
  }
  const V* find(uint32_t key) const { return const_cast<OrderedOffsetMap*>(this)->find(key); }

  // As OffsetMap::insert.
  std::pair<V*, bool> insert(uint32_t key, const V& value) {
    if (count_ == 0 || key > last_key_) {
      if (V* v = others_.find(key)) return {v, false};
      return {append(key, value), true};
    }
    if (V* v = find(key)) return {v, false};
    return others_.insert(key, value);
  }

  // Adds a key known to be absent without making it part of the ordered
  // run: a reference ahead of the walk must not push the DIEs between back.
  V* insert_aside(uint32_t key, const V& value) { return others_.insert(key, value).first; }

  size_t size() const { return count_ + others_.size(); }
  void clear() {
    // The first chunk is kept for the next fill.
    if (chunks_.size() > 1) chunks_.resize(1);
    count_ = 0;
    others_.clear();
  }
  void release() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    count_ = 0;
    others_.release();
  }

 private:
  struct Entry {
    uint32_t key;
    V value;
  };
  // Fixed chunks rather than one growing array: growing never copies, and
  // never holds an old and a new copy at once.
  static constexpr size_t kChunkBits = 14;
  static constexpr size_t kChunk = size_t{1} << kChunkBits;

  Entry& at(size_t i) { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }

  V* append(uint32_t key, const V& value) {
    if ((count_ >> kChunkBits) == chunks_.size()) chunks_.emplace_back(new Entry[kChunk]);
    Entry& e = at(count_++);
    e.key = key;
    e.value = value;
    last_key_ = key;
    return &e.value;
  }

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  size_t count_ = 0;
  uint32_t last_key_ = 0;
  OffsetMap<V> others_;
};

// Names copied once into large blocks; a stored name stays where it is until
// the store is released.
class TextStore {
 public:
  // A NUL-terminated copy of text.
  std::string_view add(std::string_view text) {
    size_t need = text.size() + 1;
    if (need > room_) {
      size_t size = need > kBlockSize ? need : kBlockSize;
      blocks_.emplace_back(new char[size]);
      next_ = blocks_.back().get();
      room_ = size;
    }
    char* p = next_;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    next_ += need;
    room_ -= need;
    return std::string_view(p, text.size());
  }
  void release() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    next_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
};

}  // namespace zv
