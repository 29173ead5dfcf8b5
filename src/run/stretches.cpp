#include "run/stretches.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/error.h"
#include "dwarf/dwarf.h"
#include "run/run.h"
#include "base/temp_files.h"

namespace zv {

namespace {

#ifdef ZELVORN_NO_HELPER_THREADS
constexpr uint64_t kStretchesFrom = uint64_t{1} << 62;
#else
constexpr uint64_t kStretchesFrom = uint64_t{4} << 20;  // bytes of ".debug_info"
#endif
// More stretches walk faster but hold more records and tables at once: five
// keep a large input's peak well within its size plus 64 MiB.
constexpr uint32_t kMostStretches = 5;

// Type indices of a stretch's run: those of the unit it walks first to find
// its starting state, then its own. Real indices never come near them: the
// work bound stops any input long before.
constexpr uint32_t kWarmBase = 0x60000000, kStretchBase = 0x70000000, kStretchSpan = 0x10000000;

constexpr uint32_t kUnitHeaderSize = 11;

// What a unit's conversion reads of what the units before it left, apart
// from the tables that the log covers and the type index counter. Values
// that are type indices are left out: only close actions and held
// structures read them, and any that reaches a record is caught when the
// stretch's indices are moved.
struct Boundary {
  // Attribute values kept from the last DIE that had them.
  uint32_t byte_size, bit_size, encoding, const_value, upper_bound, count;
  std::string producer;
  uint32_t ref_is_section_relative, ref_raw, vendor_2000, vendor_2001, decl_file, decl_line;
  // The last location read.
  uint8_t loc_kind;
  uint32_t loc_value, loc_simple, addr_operand_offset;
  std::vector<LocOp> loc_ops;
  // The unit.
  uint32_t cu_offset, cu_low_pc, cu_base_address, cu_high_pc;
  uint8_t address_size;
  uint16_t version;
  int32_t language_class;
  std::string module_name;
  // The walk.
  int32_t depth, function_depth, pending_function_level;
  std::array<int32_t, kMaxDepth + 1> close_action;
  size_t saved_function_types, class_scopes;
  std::string class_name;
  uint32_t module_index, cu_counter;
  bool skip_cu;
  int struct_level;
  // The enumeration held, apart from its index.
  bool enumeration_open;
  uint8_t enumeration_size;
  std::string enumeration_name;
  std::vector<std::pair<uint32_t, std::string>> enumerators;
  int32_t compiler_id, compiler_version;
  uint32_t h8c;
  Writer::State writer;
  std::string file_pool;
  std::vector<uint32_t> file_positions;
  std::vector<std::array<uint32_t, 4>> ranges;
  bool ranges_pending;
  bool ex;

  bool operator==(const Boundary&) const = default;
};

Boundary boundary_of(const ConvertContext& run) {
  const AttrRecord& a = run.attr;
  const WalkState& w = run.walk;
  Boundary b;
  b.byte_size = a.byte_size;
  b.bit_size = a.bit_size;
  b.encoding = a.encoding;
  b.const_value = a.const_value;
  b.upper_bound = a.upper_bound;
  b.count = a.count;
  b.producer.assign(a.producer, strnlen(a.producer, sizeof a.producer));
  b.ref_is_section_relative = a.ref_is_section_relative;
  b.ref_raw = a.ref_raw;
  b.vendor_2000 = a.vendor_2000;
  b.vendor_2001 = a.vendor_2001;
  b.decl_file = a.decl_file;
  b.decl_line = a.decl_line;
  b.loc_kind = run.loc.loc_kind;
  b.loc_value = run.loc.loc_value;
  b.loc_simple = run.loc.loc_simple;
  b.addr_operand_offset = run.loc.addr_operand_offset;
  b.loc_ops = run.loc.loc_ops;
  b.cu_offset = run.unit.cu_offset;
  b.cu_low_pc = run.unit.cu_low_pc;
  b.cu_base_address = run.unit.cu_base_address;
  b.cu_high_pc = run.unit.cu_high_pc;
  b.address_size = run.unit.address_size;
  b.version = run.unit.version;
  b.language_class = run.unit.language_class;
  b.module_name = run.unit.module_name;
  b.depth = w.depth;
  b.function_depth = w.function_depth;
  b.pending_function_level = w.pending_function_level;
  std::copy(std::begin(w.close_action), std::end(w.close_action), b.close_action.begin());
  b.saved_function_types = w.saved_function_types.size();
  b.class_scopes = w.class_scopes.size();
  b.class_name = w.class_name;
  b.module_index = w.module_index;
  b.cu_counter = w.cu_counter;
  b.skip_cu = w.skip_cu;
  b.struct_level = run.structs.level();
  b.enumeration_open = run.enumeration.open;
  b.enumeration_size = run.enumeration.size;
  b.enumeration_name = run.enumeration.name;
  for (const EnumeratorEntry& e : run.enumeration.enumerators) b.enumerators.emplace_back(e.value, e.name);
  b.compiler_id = run.compiler.id;
  b.compiler_version = run.compiler.version;
  b.h8c = run.compiler.h8c;
  b.writer = run.writer.state();
  b.file_pool = run.files.pool;
  b.file_positions = run.files.positions;
  for (const LocationRange& r : run.ranges.ranges) b.ranges.push_back({r.begin, r.end, r.kind, r.value});
  b.ranges_pending = run.ranges.pending;
  b.ex = run.opt.ex;
  return b;
}

// The state a taken stretch ends with becomes the run's, as if it had
// walked the stretch itself.
void take_boundary(ConvertContext& run, const ConvertContext& from) {
  run.attr.byte_size = from.attr.byte_size;
  run.attr.bit_size = from.attr.bit_size;
  run.attr.encoding = from.attr.encoding;
  run.attr.const_value = from.attr.const_value;
  run.attr.upper_bound = from.attr.upper_bound;
  run.attr.count = from.attr.count;
  std::memcpy(run.attr.producer, from.attr.producer, sizeof run.attr.producer);
  run.attr.ref_is_section_relative = from.attr.ref_is_section_relative;
  run.attr.ref_raw = from.attr.ref_raw;
  run.attr.vendor_2000 = from.attr.vendor_2000;
  run.attr.vendor_2001 = from.attr.vendor_2001;
  run.attr.decl_file = from.attr.decl_file;
  run.attr.decl_line = from.attr.decl_line;
  run.loc = from.loc;
  run.unit = from.unit;
  WalkState& w = run.walk;
  w.depth = from.walk.depth;
  w.function_depth = from.walk.function_depth;
  w.pending_function_level = from.walk.pending_function_level;
  std::copy(std::begin(from.walk.close_action), std::end(from.walk.close_action), std::begin(w.close_action));
  w.class_name = from.walk.class_name;
  w.module_index = from.walk.module_index;
  w.cu_counter = from.walk.cu_counter;
  w.skip_cu = from.walk.skip_cu;
  run.compiler = from.compiler;
  run.writer.set_state(from.writer.state());
  run.files = from.files;
  run.ranges = from.ranges;
}

// The offsets of the units' headers, as the walk meets them (before any
// alignment padding), as far as their lengths chain them.
std::vector<uint64_t> unit_starts(const Input& in, const SectionDirectory::Entry& info) {
  std::vector<uint64_t> starts;
  const uint8_t* bytes = in.data() + info.offset;
  const uint64_t size = info.size;
  uint64_t u = 0;
  while (u < size) {
    uint64_t at = u;
    if (info.align > 0 && at % info.align != 0) {
      const uint64_t pad = info.align - at % info.align;
      if (pad >= size - at) break;
      at += pad;
    }
    if (size - at < kUnitHeaderSize) break;
    const uint8_t* p = bytes + at;
    const uint64_t length = in.little_endian()
                                ? (p[0] | p[1] << 8 | p[2] << 16 | uint64_t{p[3]} << 24)
                                : (uint64_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    if (length < 7 || length > size - at - 4) break;
    starts.push_back(u);
    u = at + 4 + length;
  }
  return starts;
}

// One stretch after the first, walked by a run of its own.
struct Stretch {
  size_t first_unit = 0;  // index in the unit starts
  uint64_t warm_from = 0, from = 0, to = 0;
  std::string console_text;
  std::unique_ptr<Run> run;
  MemorySink sink;
  Writer::IndexFields fields;
  CrossUnitLog log;
  Boundary assumed{}, reached{};
  uint32_t types = 0;  // indices it handed out
  bool done = false;
  std::thread thread;
};

// The tables that hold the entries of all units, emptied.
void empty_cross_unit_tables(ConvertContext& run, uint32_t unit_bound) {
  run.types.local.clear();
  run.types.global.clear();
  run.names.clear();
  run.names.set_unit_bound(unit_bound);
  run.pending_publics.clear();
  run.abstract.clear();
  run.abstract.set_name_sources(reinterpret_cast<const char*>(run.in.data()), run.in.size());
  run.members.clear();
}

void walk_stretch(Stretch& s, uint32_t unit_bound) {
  block_signals_in_this_thread();
  try {
    Run& whole = *s.run;
    ConvertContext& r = whole.dwarf;
    const SectionDirectory::Entry& info = r.elf.sections.info;
    r.structs.init();
    r.types.local.set_dense_bound(unit_bound);
    empty_cross_unit_tables(r, unit_bound);
    whole.stream.open(&s.sink);
    r.cross = &s.log;

    // The unit before the stretch gives the state the stretch starts from.
    r.types.next_type_index = kWarmBase;
    r.walk.cu_counter = static_cast<uint32_t>(s.first_unit - 1);
    r.walk.module_index = static_cast<uint32_t>(s.first_unit - 1);
    r.in.seek(static_cast<uint32_t>(info.offset + s.warm_from));
    r.in.block_fill();
    walk_units(r, s.warm_from, s.from);

    empty_cross_unit_tables(r, unit_bound);
    r.types.next_type_index = kStretchBase;
    whole.stream.drain();
    s.sink.bytes.clear();
    s.sink.bytes.reserve(static_cast<size_t>(s.to - s.from));
    whole.stream.open(&s.sink);
    r.in.reset_work();
    s.log.clear();
    s.console_text.clear();
    s.fields.floor = kWarmBase;
    r.writer.note_index_fields(&s.fields);
    s.assumed = boundary_of(r);

    walk_units(r, s.from, s.to);
    if (!whole.stream.drain()) return;
    s.reached = boundary_of(r);
    s.types = r.types.next_type_index - kStretchBase;
    s.done = true;
  } catch (...) {
    // An error, or memory that could not be had: the run walks the stretch
    // itself and meets whatever this met at its own place.
  }
}

struct Prior {
  const ConvertContext& run;
  const CrossUnitLog& log;
};

// Whether an earlier stretch's tables could have answered a lookup of the
// stretch differently, or hold an entry for one of its DIEs.
bool tables_agree(const Stretch& s, const std::vector<Prior>& priors) {
  for (const Prior& p : priors) {
    for (uint32_t key : s.log.names) {
      if (p.run.names.contains(key)) return false;
    }
    for (uint32_t key : s.log.members) {
      uint32_t external;
      int32_t type;
      if (p.run.members.find(key, &external, &type) == 0) return false;
    }
    for (uint32_t key : s.log.variables) {
      if (p.run.abstract.variable_find(key)) return false;
    }
    for (uint32_t key : s.log.subprograms) {
      if (p.run.abstract.subprogram_find(key)) return false;
    }
    for (uint32_t key : s.log.types) {
      uint32_t index;
      if (p.run.types.global.lookup(key, index)) return false;
    }
    for (uint32_t key : s.log.pending) {
      if (p.run.pending_publics.contains(key)) return false;
    }
    for (const std::vector<uint32_t>* ahead : {&p.log.types, &p.log.pending}) {
      for (uint32_t key : *ahead) {
        if (key >= s.from && key < s.to) return false;
      }
    }
  }
  return true;
}

// Moves the stretch's type indices to follow base; false when one of them
// came from the unit walked before it.
bool move_type_indices(Stretch& s, uint32_t base) {
  for (uint64_t at : s.fields.at) {
    if (at + 4 > s.sink.bytes.size()) return false;
    uint8_t* p = s.sink.bytes.data() + at;
    uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (v < kStretchBase) return false;
    if (v - kStretchBase >= kStretchSpan) continue;
    v = v - kStretchBase + base;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
  return true;
}

// Takes every stretch when each is what the run would have made; false,
// with nothing of them taken, otherwise.
bool take_stretches(ConvertContext& run, const CrossUnitLog& own_log,
                    std::vector<std::unique_ptr<Stretch>>& stretches) {
  Boundary at = boundary_of(run);
  uint64_t work = run.in.work();
  std::vector<Prior> priors{{run, own_log}};
  for (const std::unique_ptr<Stretch>& s : stretches) {
    if (!s->done || s->log.unsure || !(s->assumed == at)) return false;
    // The local type map: the stretch's first unit must clear it before any
    // lookup, as the run's map still holds the unit before.
    if (s->log.first_clear_units != s->first_unit + 1 || s->log.first_clear_counter != kStretchBase) return false;
    if (s->types >= kStretchSpan) return false;
    // "-ex" switched on by one of its units would hold for the rest of the run.
    if (s->reached.ex) return false;
    work += s->run->in.work();
    if (work > run.in.work_limit()) return false;
    if (!tables_agree(*s, priors)) return false;
    priors.push_back({s->run->dwarf, s->log});
    at = s->reached;
  }
  uint32_t base = run.types.next_type_index;
  for (const std::unique_ptr<Stretch>& s : stretches) {
    if (!move_type_indices(*s, base)) return false;
    base += s->types;
  }

  for (const std::unique_ptr<Stretch>& s : stretches) {
    run.writer.put_encoded(s->sink.bytes.data(), s->sink.bytes.size());
    if (!s->console_text.empty()) run.console.write(s->console_text);
  }
  take_boundary(run, stretches.back()->run->dwarf);
  run.types.next_type_index = base;
  run.in.charge(work - run.in.work());
  return true;
}

}  // namespace

uint32_t stretch_count(const Run& run) {
  const Options& o = run.opt;
  const WalkState& w = run.dwarf.walk;
  if (w.stretches == 1) return 1;
  // Stretches write records only in the binary form, and a few options
  // carry state through the whole walk (the module list, "-ex" switched on
  // by a unit, the progress marks, the console ring).
  if (o.listing || o.bin || o.v || o.ex || o.lineonly || !o.modules.empty() || run.console.ring_on() ||
      w.after_dispatch || !run.stream.is_open()) {
    return 1;
  }
  if (w.stretches > 1) return w.stretches;
  if (run.elf.sections.info.size < kStretchesFrom) return 1;
  const unsigned cpus = run.cpus();
  if (cpus < 2) return 1;
  return std::min(kMostStretches, cpus);
}

void walk_all_units(Run& whole, uint32_t unit_bound, uint32_t count) {
  ConvertContext& run = whole.dwarf;
  const SectionDirectory::Entry& info = run.elf.sections.info;
  run.walk.stretches_taken = 0;
  if (count < 2) {
    walk_units(run, 0, info.size);
    return;
  }

  // Each stretch begins with the first unit at or after its share of the
  // section; the first unit belongs to the run's own stretch.
  const std::vector<uint64_t> starts = unit_starts(run.in, info);
  std::vector<size_t> firsts;
  for (uint32_t k = 1; k < count; ++k) {
    const uint64_t share = info.size * k / count;
    size_t i = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), share) - starts.begin());
    if (i == 0) i = 1;
    if (i >= starts.size() || (!firsts.empty() && i <= firsts.back())) continue;
    firsts.push_back(i);
  }
  if (firsts.empty()) {
    walk_units(run, 0, info.size);
    return;
  }

  std::vector<std::unique_ptr<Stretch>> stretches;
  for (size_t k = 0; k < firsts.size(); ++k) {
    auto s = std::make_unique<Stretch>();
    s->first_unit = firsts[k];
    s->warm_from = starts[firsts[k] - 1];
    s->from = starts[firsts[k]];
    s->to = k + 1 < firsts.size() ? starts[firsts[k + 1]] : info.size;
    s->run = std::make_unique<Run>(&s->console_text);
    Run& r = *s->run;
    r.opt = whole.opt;
    r.sync_writer_mode();
    r.dwarf.opt = run.opt;
    r.elf = run.elf;
    r.dwarf.abbrev = run.abbrev;
    r.dwarf.compiler = run.compiler;
    // The basic types written before the units leave their code behind.
    r.writer.set_state(run.writer.state());
    r.dwarf.walk.stretches = 1;
    r.dwarf.walk.release_walked = true;
    r.in.open_view(run.in);
    stretches.push_back(std::move(s));
  }
  for (std::unique_ptr<Stretch>& s : stretches) {
    try {
      Stretch* p = s.get();
      s->thread = std::thread([p, unit_bound] { walk_stretch(*p, unit_bound); });
    } catch (const std::system_error&) {
      // No thread to be had: the stretch stays undone and the run walks it.
    }
  }

  CrossUnitLog own_log;
  run.cross = &own_log;
  run.walk.release_walked = true;
  struct Detach {
    ConvertContext& run;
    std::vector<std::unique_ptr<Stretch>>& stretches;
    ~Detach() {
      run.cross = nullptr;
      for (std::unique_ptr<Stretch>& s : stretches) {
        if (s->thread.joinable()) s->thread.join();
      }
    }
  } detach{run, stretches};
  const uint64_t rest = stretches.front()->from;
  walk_units(run, 0, rest);
  run.cross = nullptr;
  for (std::unique_ptr<Stretch>& s : stretches) {
    if (s->thread.joinable()) s->thread.join();
  }

  const bool taken = take_stretches(run, own_log, stretches);
  const uint32_t walked_ahead = static_cast<uint32_t>(stretches.size());
  // The stretches' runs hold large tables: they go on a thread of their own.
  auto held = std::make_shared<std::vector<std::unique_ptr<Stretch>>>(std::move(stretches));
  stretches.clear();
  run.releaser.post([held] { held->clear(); });
  if (taken) {
    run.walk.stretches_taken = walked_ahead;
  } else {
    walk_units(run, rest, info.size);
  }
  run.walk.release_walked = false;
}

uint32_t RunStretches::stretch_count() const { return zv::stretch_count(run_); }

void RunStretches::walk_all_units(uint32_t unit_bound, uint32_t stretches) {
  zv::walk_all_units(run_, unit_bound, stretches);
}

}  // namespace zv
