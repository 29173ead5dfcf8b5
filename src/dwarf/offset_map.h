#pragma once
// Flat tables for the walk's bookkeeping: an open-addressing hash map keyed
// by 32-bit DIE offsets, and an append-only store of NUL-terminated names.
// Millions of entries are added in a large walk; node-based maps with a
// string per entry spent more time in the allocator than in the conversion.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/prefault.h"

namespace zv {

// Append-only storage in chunks that double in size: growing never copies
// an entry nor holds an old and a new copy at once. Entries stay where they
// are until clear or release.
template <typename T>
class ChunkedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ChunkedArray() = default;
  ChunkedArray(const ChunkedArray&) = delete;
  ChunkedArray& operator=(const ChunkedArray&) = delete;
  ~ChunkedArray() { release(); }

  T& operator[](size_t i) {
    const size_t j = i + kFirst;
    const unsigned k = static_cast<unsigned>(std::bit_width(j)) - 1 - kFirstBits;
    return chunks_[k][j - (kFirst << k)];
  }
  const T& operator[](size_t i) const { return const_cast<ChunkedArray&>(*this)[i]; }
  T& push_back(const T& value) {
    if (size_ == capacity_) add_chunk();
    T* e = &(*this)[size_];
    ahead_.at(e, chunks_.back() + (kFirst << (chunks_.size() - 1)));
    ++size_;
    return *::new (static_cast<void*>(e)) T(value);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Forgets every entry and keeps the first chunk for the next fill.
  void clear() {
    while (chunks_.size() > 1) free_last_chunk();
    size_ = 0;
  }
  void release() {
    while (!chunks_.empty()) free_last_chunk();
    size_ = 0;
  }

 private:
  static constexpr unsigned kFirstBits = 10;
  static constexpr size_t kFirst = size_t{1} << kFirstBits;  // entries of chunk 0

  static size_t chunk_bytes(size_t k) { return (kFirst << k) * sizeof(T); }
  void add_chunk() {
    const size_t k = chunks_.size();
    chunks_.push_back(nullptr);
    chunks_.back() = static_cast<T*>(::operator new(chunk_bytes(k)));
    capacity_ += kFirst << k;
    ahead_.reset();
  }
  void free_last_chunk() {
    const size_t k = chunks_.size() - 1;
    ::operator delete(chunks_.back());
    chunks_.pop_back();
    capacity_ -= kFirst << k;
    ahead_.reset();
  }

  std::vector<T*> chunks_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  FillAhead ahead_;
};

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
    decltype(slots_)().swap(slots_);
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
    decltype(slots_) old;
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

// Keys below a bound in a flat array indexed by the key, the others hashed.
// Unit-relative DIE offsets are small, and every unit uses the same low
// keys again: clear() starts a new generation instead of wiping the array.
// The array comes zeroed from the system, so only the pages of keys in use
// are ever touched.
class DenseOffsetMap {
 public:
  DenseOffsetMap() = default;
  DenseOffsetMap(const DenseOffsetMap&) = delete;
  DenseOffsetMap& operator=(const DenseOffsetMap&) = delete;
  ~DenseOffsetMap() { release(); }

  // Forgets every entry; keys below bound go to the array from now on (all
  // keys are hashed when its memory cannot be had).
  void set_bound(uint32_t bound) {
    release();
    if (bound == 0) return;
    slots_ = static_cast<Slot*>(std::calloc(bound, sizeof(Slot)));
    if (slots_) bound_ = bound;
  }
  uint32_t* find(uint32_t key) {
    if (key < bound_) {
      Slot& s = slots_[key];
      return s.generation == generation_ ? &s.value : nullptr;
    }
    return others_.find(key);
  }
  const uint32_t* find(uint32_t key) const { return const_cast<DenseOffsetMap*>(this)->find(key); }
  // As OffsetMap::insert.
  std::pair<uint32_t*, bool> insert(uint32_t key, uint32_t value) {
    if (key < bound_) {
      Slot& s = slots_[key];
      if (s.generation == generation_) return {&s.value, false};
      s = Slot{generation_, value};
      ++dense_size_;
      return {&s.value, true};
    }
    return others_.insert(key, value);
  }
  size_t size() const { return dense_size_ + others_.size(); }
  uint32_t bound() const { return bound_; }
  void clear() {
    others_.clear();
    dense_size_ = 0;
    if (++generation_ == 0) set_bound(bound_);  // generation 0 marks unused slots
  }
  void release() {
    std::free(slots_);
    slots_ = nullptr;
    bound_ = 0;
    generation_ = 1;
    dense_size_ = 0;
    others_.release();
  }

 private:
  struct Slot {
    uint32_t generation;
    uint32_t value;
  };
  Slot* slots_ = nullptr;
  uint32_t bound_ = 0;
  uint32_t generation_ = 1;
  size_t dense_size_ = 0;
  OffsetMap<uint32_t> others_;
};

// Entries keyed by DIE offsets that mostly arrive in increasing order, as the
// walk meets the DIEs: those are appended to a sorted array (no scattered
// writes into a large table); a key that comes out of order goes to a hash
// map. Every key is in one of the two.
template <typename V>
class OrderedOffsetMap {
 public:
  V* find(uint32_t key) {
    const size_t count = entries_.size();
    if (count != 0 && key <= last_key_) {
      // The first entry whose key is not below key. Lookups mostly ask for
      // DIEs met shortly before: the search gallops back from the end, then
      // halves the stretch found.
      size_t lo = 0, hi = count;
      for (size_t step = 1; step < count; step <<= 1) {
        if (entries_[count - step].key < key) {
          lo = count - step + 1;
          break;
        }
        hi = count - step;
      }
      while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (entries_[mid].key < key) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < count && entries_[lo].key == key) return &entries_[lo].value;
    }
    return others_.find(key);
  }
  const V* find(uint32_t key) const { return const_cast<OrderedOffsetMap*>(this)->find(key); }

  // As OffsetMap::insert.
  std::pair<V*, bool> insert(uint32_t key, const V& value) {
    if (entries_.empty() || key > last_key_) {
      // Of the keys aside, only one set aside ahead of the ordered run can
      // be met here: while none is at or below the key, the hashed probe
      // is spared (a tenth of a modern-mode run's table work).
      if (!ahead_.empty() && ahead_.front() <= key) {
        if (V* v = others_.find(key)) return {v, false};
        // Passed by the run from here on.
        while (!ahead_.empty() && ahead_.front() <= key) {
          std::pop_heap(ahead_.begin(), ahead_.end(), std::greater<>());
          ahead_.pop_back();
        }
      }
      return {append(key, value), true};
    }
    if (V* v = find(key)) return {v, false};
    return others_.insert(key, value);
  }

  // Adds a key known to be absent without making it part of the ordered
  // run: a reference ahead of the walk must not push the DIEs between back.
  V* insert_aside(uint32_t key, const V& value) {
    if (entries_.empty() || key > last_key_) {
      ahead_.push_back(key);
      std::push_heap(ahead_.begin(), ahead_.end(), std::greater<>());
    }
    return others_.insert(key, value).first;
  }

  size_t size() const { return entries_.size() + others_.size(); }
  void clear() {
    entries_.clear();
    others_.clear();
    ahead_.clear();
  }
  void release() {
    entries_.release();
    others_.release();
    ahead_ = {};
  }

 private:
  struct Entry {
    uint32_t key;
    V value;
  };
  V* append(uint32_t key, const V& value) {
    Entry& e = entries_.push_back(Entry{key, value});
    last_key_ = key;
    return &e.value;
  }

  ChunkedArray<Entry> entries_;
  uint32_t last_key_ = 0;
  OffsetMap<V> others_;
  // The keys set aside above the ordered run when they were added, that it
  // has not passed yet: smallest first.
  std::vector<uint32_t> ahead_;
};

// Names copied once into large blocks; a stored name stays where it is until
// the store is released. Each block is twice the one before, up to a limit.
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore() { release(); }

  // A NUL-terminated copy of text.
  std::string_view add(std::string_view text) {
    size_t need = text.size() + 1;
    if (need > room_) add_block(need);
    ahead_.at(next_, next_ + room_);
    char* p = next_;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    next_ += need;
    room_ -= need;
    return std::string_view(p, text.size());
  }
  void release() {
    for (const Block& b : blocks_) ::operator delete(b.bytes);
    blocks_.clear();
    blocks_.shrink_to_fit();
    next_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr size_t kFirstBlock = size_t{64} << 10, kLargestBlock = size_t{8} << 20;
  struct Block {
    char* bytes;
    size_t size;
  };
  void add_block(size_t need) {
    size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock);
    if (need > size) size = need;
    blocks_.reserve(blocks_.size() + 1);
    char* bytes = static_cast<char*>(::operator new(size));
    blocks_.push_back({bytes, size});
    next_ = bytes;
    room_ = size;
    ahead_.reset();
  }

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
  FillAhead ahead_;
};

}  // namespace zv
