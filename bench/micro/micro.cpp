// Micro benchmarks of the converter's hot inner parts: the block reads and
// LEB128 decoding of the input reader, the DIE-offset type maps, the line
// writer and attribute decoding. The inputs are synthetic and fixed, so runs
// compare across builds.
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dwarf/attribute_steps.h"
#include "dwarf/dwarf.h"
#include "base/error.h"
#include "run/run.h"

namespace zv {
namespace {

constexpr size_t kStreamBytes = 1 << 20;

// A Run whose console collects text in memory, with the object stream going
// into a memory sink. Run is large (the input block lives inside it).
struct Harness {
  std::string console;
  std::unique_ptr<Run> run = std::make_unique<Run>(&console);
  MemorySink sink;
  Harness() {
    run->opt = Options{};
    run->sync_writer_mode();
    run->stream.open(&sink);
  }
  ~Harness() { run->stream.finish(); }
};

void put_uleb(std::vector<uint8_t>& out, uint32_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

void put_sleb(std::vector<uint8_t>& out, int32_t v) {
  bool more = true;
  while (more) {
    uint8_t b = v & 0x7F;
    v >>= 7;  // arithmetic shift
    more = !((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40)));
    if (more) b |= 0x80;
    out.push_back(b);
  }
}

// Values whose encodings take up to max_bytes bytes, spread evenly over the lengths.
std::vector<uint8_t> leb_stream(int max_bytes, bool is_signed, size_t& count) {
  std::mt19937 rng(12345);
  std::vector<uint8_t> out;
  count = 0;
  while (out.size() < kStreamBytes) {
    int len = 1 + static_cast<int>(rng() % max_bytes);
    uint32_t bits = 7 * len - (is_signed ? 1 : 0);
    uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    uint32_t v = rng() & mask;
    if (is_signed) {
      int32_t s = static_cast<int32_t>(v);
      if (bits < 32 && (rng() & 1)) s = -s;
      put_sleb(out, s);
    } else {
      put_uleb(out, v);
    }
    ++count;
  }
  return out;
}

void BM_BlockByte(benchmark::State& state) {
  Harness h;
  Input& in = h.run->in;
  in.open_bytes(std::vector<uint8_t>(kStreamBytes, 0x5A));
  for (auto _ : state) {
    in.seek(0);
    in.block_fill();
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < kStreamBytes; ++i) sum += in.block_byte();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
}
BENCHMARK(BM_BlockByte);

// block_read(n) for the fixed-size forms: data1/2/4 and addresses.
void BM_BlockRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Harness h;
  Input& in = h.run->in;
  in.open_bytes(std::vector<uint8_t>(kStreamBytes, 0x33));
  const size_t reads = kStreamBytes / n - 1;
  for (auto _ : state) {
    in.seek(0);
    in.block_fill();
    uint32_t sum = 0;
    for (size_t i = 0; i < reads; ++i) sum += in.block_read(n);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * reads));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reads * n));
}
BENCHMARK(BM_BlockRead)->Arg(1)->Arg(2)->Arg(4);

void BM_BlockUleb128(benchmark::State& state) {
  size_t count;
  std::vector<uint8_t> bytes = leb_stream(static_cast<int>(state.range(0)), false, count);
  const size_t size = bytes.size();
  Harness h;
  Input& in = h.run->in;
  in.open_bytes(std::move(bytes));
  for (auto _ : state) {
    in.seek(0);
    in.block_fill();
    uint32_t sum = 0, v;
    for (size_t i = 0; i < count; ++i) {
      in.block_read_uleb128(v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_BlockUleb128)->Arg(1)->Arg(2)->Arg(5);

void BM_BlockSleb128(benchmark::State& state) {
  size_t count;
  std::vector<uint8_t> bytes = leb_stream(static_cast<int>(state.range(0)), true, count);
  const size_t size = bytes.size();
  Harness h;
  Input& in = h.run->in;
  in.open_bytes(std::move(bytes));
  for (auto _ : state) {
    in.seek(0);
    in.block_fill();
    int32_t sum = 0, v;
    for (size_t i = 0; i < count; ++i) {
      in.block_read_sleb128(v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_BlockSleb128)->Arg(1)->Arg(2)->Arg(5);

// The direct (unbuffered) reads used by location lists and the line program.
void BM_DirectUleb128(benchmark::State& state) {
  size_t count;
  std::vector<uint8_t> bytes = leb_stream(static_cast<int>(state.range(0)), false, count);
  const size_t size = bytes.size();
  Harness h;
  Input& in = h.run->in;
  in.open_bytes(std::move(bytes));
  for (auto _ : state) {
    in.seek(0);
    uint32_t sum = 0, v;
    for (size_t i = 0; i < count; ++i) {
      in.read_uleb128(v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DirectUleb128)->Arg(1)->Arg(5);

void BM_BlockReadString(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> bytes;
  size_t count = 0;
  while (bytes.size() < kStreamBytes) {
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>('a' + (count + i) % 26));
    bytes.push_back(0);
    ++count;
  }
  const size_t size = bytes.size();
  Harness h;
  Input& in = h.run->in;
  in.open_bytes(std::move(bytes));
  char dest[256];
  for (auto _ : state) {
    in.seek(0);
    in.block_fill();
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += in.block_read_string(dest);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_BlockReadString)->Arg(8)->Arg(40);

void BM_BlockSkip(benchmark::State& state) {
  const uint32_t step = static_cast<uint32_t>(state.range(0));
  Harness h;
  Input& in = h.run->in;
  in.open_bytes(std::vector<uint8_t>(kStreamBytes + step, 0));
  const size_t skips = kStreamBytes / step;
  for (auto _ : state) {
    in.seek(0);
    in.block_fill();
    for (size_t i = 0; i < skips; ++i) in.block_skip(step);
    benchmark::DoNotOptimize(in.block_offset());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * skips));
}
BENCHMARK(BM_BlockSkip)->Arg(3)->Arg(200);

// DIE offsets as a unit gives them: ascending, a few bytes apart.
std::vector<uint32_t> die_offsets(size_t n, uint32_t start) {
  std::mt19937 rng(777);
  std::vector<uint32_t> keys;
  uint32_t off = start;
  for (size_t i = 0; i < n; ++i) {
    off += 4 + rng() % 24;
    keys.push_back(off);
  }
  return keys;
}

// The local map hashed (second argument 0), or indexed by the offset as the
// walk sets it up (1).
void set_up_local_map(Run& run, const std::vector<uint32_t>& keys, int64_t flat) {
  if (flat) run.dwarf.types.local.set_dense_bound(*std::max_element(keys.begin(), keys.end()) + 1);
}

// ref() on offsets not seen yet: every call takes an index and enters it,
// as forward references do. The map is cleared per round, as per unit.
void BM_TypeMapRefNew(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> keys = die_offsets(n, 11);
  Harness h;
  Run& run = *h.run;
  set_up_local_map(run, keys, state.range(1));
  for (auto _ : state) {
    run.dwarf.types.local.clear();
    uint32_t sum = 0;
    for (uint32_t k : keys) sum += run.dwarf.types.local.ref(run.dwarf, k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_TypeMapRefNew)->ArgsProduct({{256, 4096, 65536}, {0, 1}});

// ref() on offsets already entered: the common case of a type used again.
void BM_TypeMapRefHit(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> keys = die_offsets(n, 11);
  Harness h;
  Run& run = *h.run;
  set_up_local_map(run, keys, state.range(1));
  for (uint32_t k : keys) run.dwarf.types.local.ref(run.dwarf, k);
  std::vector<uint32_t> probes;
  std::mt19937 rng(99);
  for (size_t i = 0; i < 4096; ++i) probes.push_back(keys[rng() % n]);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t k : probes) sum += run.dwarf.types.local.ref(run.dwarf, k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * probes.size()));
}
BENCHMARK(BM_TypeMapRefHit)->ArgsProduct({{256, 65536, 1 << 20}, {0, 1}});

// enter() of freshly converted DIEs into the local and the global map; the
// global map keeps growing over the whole run, so it is filled per round.
void BM_TypeTablesEnter(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> keys = die_offsets(n, 11);
  Harness h;
  Run& run = *h.run;
  for (auto _ : state) {
    run.dwarf.types.local.clear();
    run.dwarf.types.global.clear();
    for (uint32_t k : keys) run.dwarf.types.enter(run.dwarf, k - 11, k, run.dwarf.types.take());
    benchmark::DoNotOptimize(run.dwarf.types.next_type_index);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_TypeTablesEnter)->Arg(4096)->Arg(1 << 20);

// line_add over a line table with increasing addresses, some repeated
// lines and addresses, into the object stream and a memory sink.
void BM_LineAdd(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::mt19937 rng(4242);
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  uint32_t line = 10, addr = 0x8000;
  for (size_t i = 0; i < n; ++i) {
    uint32_t r = rng() % 8;
    if (r != 0) line += rng() % 5;  // r == 0: same line again
    if (r != 1) addr += 2 + 2 * (rng() % 6);  // r == 1: same address again
    rows.emplace_back(line, addr);
  }
  Harness h;
  Run& run = *h.run;
  for (auto _ : state) {
    h.sink.bytes.clear();
    run.stream.open(&h.sink);
    run.writer.write_file("src/module.c");
    for (const auto& [l, a] : rows) run.writer.line_add(l, a);
    run.writer.write_endline(0);
    run.stream.finish();
    benchmark::DoNotOptimize(h.sink.bytes.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_LineAdd)->Arg(1024)->Arg(1 << 18);

// One attribute as the abbreviation gives it.
struct Pair {
  uint32_t attribute;
  uint32_t form;
};

// Writes the value bytes of one attribute; strp offsets point into str.
void put_value(std::vector<uint8_t>& out, uint32_t form, std::mt19937& rng, uint32_t str_size) {
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  switch (form) {
    case dw::FORM_data1:
    case dw::FORM_flag:
    case dw::FORM_ref1:
      out.push_back(static_cast<uint8_t>(rng() % 200));
      break;
    case dw::FORM_data2:
      out.push_back(static_cast<uint8_t>(rng()));
      out.push_back(static_cast<uint8_t>(rng() % 4));
      break;
    case dw::FORM_ref4:
      u32(0x40 + 4 * (rng() % 20000));
      break;
    case dw::FORM_addr:
    case dw::FORM_data4:
      u32(rng());
      break;
    case dw::FORM_strp:
      u32(rng() % (str_size - 64));
      break;
    case dw::FORM_udata:
      put_uleb(out, rng() % 100000);
      break;
    case dw::FORM_sdata:
      put_sleb(out, static_cast<int32_t>(rng() % 2001) - 1000);
      break;
    case dw::FORM_string: {
      size_t len = 3 + rng() % 20;
      for (size_t i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>('a' + rng() % 26));
      out.push_back(0);
      break;
    }
    case dw::FORM_block1:
      // DW_OP_addr with a 4-byte address.
      out.push_back(5);
      out.push_back(0x03);
      u32(0x20000000 + 4 * (rng() % 4096));
      break;
  }
}

// The attribute sets of the DIEs that dominate generated C++: members,
// variables with locations, base types and typedef-like DIEs.
const std::vector<std::vector<Pair>>& die_shapes() {
  static const std::vector<std::vector<Pair>> shapes = {
      {{dw::AT_name, dw::FORM_strp}, {dw::AT_decl_file, dw::FORM_data1}, {dw::AT_decl_line, dw::FORM_data1},
       {dw::AT_type, dw::FORM_ref4}, {dw::AT_data_member_location, dw::FORM_data1}},
      {{dw::AT_name, dw::FORM_string}, {dw::AT_decl_file, dw::FORM_data1}, {dw::AT_decl_line, dw::FORM_data2},
       {dw::AT_type, dw::FORM_ref4}, {dw::AT_byte_size, dw::FORM_data1}, {dw::AT_bit_size, dw::FORM_data1},
       {dw::AT_bit_offset, dw::FORM_data1}, {dw::AT_data_member_location, dw::FORM_data1}},
      {{dw::AT_name, dw::FORM_strp}, {dw::AT_decl_file, dw::FORM_data1}, {dw::AT_decl_line, dw::FORM_data2},
       {dw::AT_type, dw::FORM_ref4}, {dw::AT_external, dw::FORM_flag}, {dw::AT_location, dw::FORM_block1}},
      {{dw::AT_byte_size, dw::FORM_data1}, {dw::AT_encoding, dw::FORM_data1}, {dw::AT_name, dw::FORM_string}},
      {{dw::AT_name, dw::FORM_strp}, {dw::AT_const_value, dw::FORM_sdata}},
      {{dw::AT_type, dw::FORM_ref4}, {dw::AT_upper_bound, dw::FORM_udata}},
  };
  return shapes;
}

// The values taken by their steps, compiled once as the abbreviations are.
void BM_TakeAttribute(benchmark::State& state) {
  std::mt19937 rng(2024);
  std::vector<uint8_t> str;
  for (int i = 0; i < 4000; ++i) {
    std::string s = "name_" + std::to_string(i * 7919 % 100003) + (i % 3 ? "" : "<int, 4>");
    str.insert(str.end(), s.begin(), s.end());
    str.push_back(0);
  }
  const uint32_t str_size = static_cast<uint32_t>(str.size());
  str.push_back(0);

  // Leave room for the unit header the walk would have read, then DIEs
  // round-robin over the shapes.
  std::vector<uint8_t> bytes(11, 0);
  std::vector<AttrSpec> sequence;
  const auto& shapes = die_shapes();
  for (size_t d = 0; bytes.size() < kStreamBytes / 2; ++d) {
    const auto& shape = shapes[d % shapes.size()];
    for (const Pair& pair : shape) {
      put_value(bytes, pair.form, rng, str_size);
      sequence.push_back(compile_attribute(pair.attribute, pair.form, false));
    }
  }
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  bytes.resize(bytes.size() + 16, 0);

  Harness h;
  Run& run = *h.run;
  run.in.open_bytes(std::move(bytes));
  run.elf.sections.info.offset = 0;
  run.elf.sections.info.size = size;
  run.elf.debug_str = std::move(str);
  run.elf.debug_str_loaded = true;
  run.dwarf.unit.cu_offset = 0;
  run.dwarf.unit.version = 3;
  run.dwarf.unit.address_size = 4;
  run.dwarf.compiler.id = 11;
  run.dwarf.attr.tag = dw::TAG_variable;
  try {
    for (auto _ : state) {
      run.in.seek(11);
      run.in.block_fill();
      uint32_t consumed = 0;
      for (const AttrSpec& step : sequence) {
        run.dwarf.attr.value_offset = 11 + consumed;
        consumed += take_attribute(run.dwarf, step);
      }
      benchmark::DoNotOptimize(consumed);
      benchmark::DoNotOptimize(run.dwarf.attr.name[0]);
    }
  } catch (const RunError&) {
    state.SkipWithError("an attribute ended the run");
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sequence.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (size - 11));
}
BENCHMARK(BM_TakeAttribute);

}  // namespace
}  // namespace zv
