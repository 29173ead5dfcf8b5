#include "run/stretches.h"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dwarf/dwarf.h"
#include "dwarf/unit_header.h"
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

// The indices a stretch may hand out: those below the next base.
uint32_t type_span(const ConvertContext& run) { return std::min(run.walk.stretch_type_span, kStretchSpan); }

// What a unit's conversion reads of what the units before it left, apart
// from the tables that the log covers and the type index counter: the
// run's parts that hold it, each whole, as references into the run. One
// list, so that what is compared is what is taken.
//
// Left out are the values that are type indices, which a stretch hands out
// from its own base: the index of the enumeration held, the open levels of
// the walk (the structures held count only by their level). A level is
// opened and read by the DIEs of the one walk alike: equal carried walk
// states mean that the unit before the stretch opened every level still
// open, in the run as in the stretch, and any index that reaches a record
// is caught when the stretch's indices are moved.
template <typename R>
auto boundary_parts(R& run) {
  return std::tie(run.attr.kept(), run.loc, run.unit, run.compiler, run.walk.carried(), run.writer.state(),
                  run.files, run.ranges, run.enumeration.held());
}

template <typename... T>
std::tuple<std::remove_cvref_t<T>...> values_of(const std::tuple<T...>&);

struct Boundary {
  decltype(values_of(boundary_parts(std::declval<ConvertContext&>()))) parts{};
  // Compared, never taken: the structures held, and "-ex" (a stretch that
  // switches it on is refused).
  int struct_level = 0;
  bool ex = false;

  bool operator==(const Boundary&) const = default;
};

Boundary boundary_of(const ConvertContext& run) {
  return {boundary_parts(run), run.structs.level(), run.opt.ex};
}

// The state a taken stretch ends with becomes the run's, as if it had
// walked the stretch itself.
void take_boundary(ConvertContext& run, const ConvertContext& from) { boundary_parts(run) = boundary_parts(from); }

// Sets the log on every table that holds the entries of all units (nullptr
// stops logging).
void log_cross_unit(ConvertContext& run, CrossUnitLog* log) {
  run.types.log_to(log);
  run.names.log_to(log);
  run.members.log_to(log);
  run.pending_publics.log_to(log);
  run.abstract.log_to(log);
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
    const UnitHeader h = read_unit_header(bytes + at, size - at, in.little_endian());
    if (!h.begins() || !h.length_fits()) break;
    starts.push_back(u);
    u = at + h.next();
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
  Boundary assumed, reached;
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
    log_cross_unit(r, &s.log);
    s.console_text.clear();
    s.fields.floor = kWarmBase;
    r.writer.note_index_fields(&s.fields);
    s.assumed = boundary_of(r);

    walk_units(r, s.from, s.to);
    log_cross_unit(r, nullptr);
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
StretchRefusal tables_agree(const Stretch& s, const std::vector<Prior>& priors) {
  using R = StretchRefusal;
  for (const Prior& p : priors) {
    // A static member's definition looks up its declaration's name too:
    // the member first, so that each check is seen refusing.
    for (uint32_t key : s.log.members) {
      if (p.run.members.contains(key)) return R::member_missed;
    }
    for (uint32_t key : s.log.names) {
      if (p.run.names.contains(key)) return R::name_missed;
    }
    for (uint32_t key : s.log.variables) {
      if (p.run.abstract.holds_variable(key)) return R::variable_missed;
    }
    for (uint32_t key : s.log.subprograms) {
      if (p.run.abstract.holds_subprogram(key)) return R::subprogram_missed;
    }
    for (uint32_t key : s.log.types) {
      uint32_t index;
      if (p.run.types.global.lookup(key, index)) return R::type_missed;
    }
    for (uint32_t key : s.log.pending) {
      if (p.run.pending_publics.contains(key)) return R::public_waiting_before;
    }
    for (uint32_t key : p.log.types) {
      if (key >= s.from && key < s.to) return R::type_ahead;
    }
    for (uint32_t key : p.log.pending) {
      if (key >= s.from && key < s.to) return R::public_ahead;
    }
  }
  return R::none;
}

// Moves the stretch's type indices to follow base; why not, when they
// cannot be.
StretchRefusal move_type_indices(Stretch& s, uint32_t base, uint32_t span) {
  for (uint64_t at : s.fields.at) {
    if (at + 4 > s.sink.bytes.size()) return StretchRefusal::index_outside_records;
    uint8_t* p = s.sink.bytes.data() + at;
    uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (v < kStretchBase) return StretchRefusal::warm_up_index;
    if (v - kStretchBase >= span) continue;
    v = v - kStretchBase + base;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
  return StretchRefusal::none;
}

// Why a stretch is not what the run would have made, judged before its
// indices are moved: at is the state the stretches before it ended with,
// work their work with its own.
StretchRefusal check_stretch(const Stretch& s, const Boundary& at, uint64_t work, const ConvertContext& run,
                             const std::vector<Prior>& priors) {
  using R = StretchRefusal;
  if (!s.done) return R::not_done;
  if (s.log.unsure) return R::unsure;
  if (s.log.printed_index) return R::printed_index;
  if (!(s.assumed == at)) return R::start_state_differs;
  // The run's local type map still holds what the units before the stretch
  // left in it, the stretch's was emptied.
  if (s.log.local_before_clear) return R::local_types_not_cleared;
  if (s.types >= type_span(run)) return R::too_many_types;
  // "-ex" switched on by one of its units would hold for the rest of the
  // run, with a structure pool that the stretches after it did not have.
  if (s.reached.ex) return R::ex_switched_on;
  if (work > run.in.work_limit()) return R::work_bound;
  return tables_agree(s, priors);
}

// Takes every stretch when each is what the run would have made; false,
// with nothing of them taken, otherwise. Notes why each was refused.
bool take_stretches(ConvertContext& run, const CrossUnitLog& own_log,
                    std::vector<std::unique_ptr<Stretch>>& stretches) {
  std::vector<StretchRefusal>& refusals = run.walk.stretch_refusals;
  Boundary at = boundary_of(run);
  uint64_t work = run.in.work();
  std::vector<Prior> priors{{run, own_log}};
  for (const std::unique_ptr<Stretch>& s : stretches) {
    work += s->run->in.work();
    refusals.push_back(check_stretch(*s, at, work, run, priors));
    if (refusals.back() != StretchRefusal::none) return false;
    priors.push_back({s->run->dwarf, s->log});
    at = s->reached;
  }
  uint32_t base = run.types.next_type_index;
  for (size_t k = 0; k < stretches.size(); ++k) {
    refusals[k] = move_type_indices(*stretches[k], base, type_span(run));
    if (refusals[k] != StretchRefusal::none) return false;
    base += stretches[k]->types;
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
  run.walk.stretch_refusals.clear();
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
    r.writer.state() = run.writer.state();
    r.dwarf.walk.stretches = 1;
    r.dwarf.walk.stretch_type_span = run.walk.stretch_type_span;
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
  log_cross_unit(run, &own_log);
  run.walk.release_walked = true;
  struct Detach {
    ConvertContext& run;
    std::vector<std::unique_ptr<Stretch>>& stretches;
    ~Detach() {
      log_cross_unit(run, nullptr);
      for (std::unique_ptr<Stretch>& s : stretches) {
        if (s->thread.joinable()) s->thread.join();
      }
    }
  } detach{run, stretches};
  const uint64_t rest = stretches.front()->from;
  walk_units(run, 0, rest);
  log_cross_unit(run, nullptr);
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
