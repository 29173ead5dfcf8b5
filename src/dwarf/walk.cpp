// The walk over ".debug_abbrev" and ".debug_info".
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "dwarf/attribute_steps.h"
#include "dwarf/dwarf.h"
#include "base/error.h"
#include "dwarf/reader.h"
#include "dwarf/unit_header.h"
#include "dwarf/unit_versions.h"

namespace zv {

namespace {

void set_up_tables(DwarfReader& run) {
  // The tables of an earlier walk may still be being freed.
  run.releaser.wait();
  run.abbrev.init();
  run.types.local.clear();
  run.types.global.clear();
  run.names.clear();
  run.sink.set_up_tables();
  run.ranges.clear();
}

void release_tables(DwarfReader& run) {
  run.ranges.clear();
  run.sink.release_tables();
  run.names.clear();
  run.types.global.release();
  run.types.local.release();
  run.abbrev.free();
}

// A bound on the unit offsets of the section's DIEs, for the tables indexed
// by them: the largest unit's end as the unit lengths chain them, at most 16
// million (larger offsets, and any past a unit this missed, are hashed).
uint32_t largest_unit_offset(const Input& in, const SectionDirectory::Entry& info) {
  constexpr uint64_t kLargest = uint64_t{1} << 24;
  const uint8_t* bytes = in.data() + info.offset;
  uint64_t largest = 0;
  for (uint64_t u = 0; u + 4 <= info.size;) {
    const UnitHeader h = read_unit_header(bytes + u, info.size - u, in.little_endian());
    // Where the walk would stop at a unit, the rest is left to hashing.
    if (!h.begins() || !h.length_fits()) break;
    largest = std::max(largest, std::min(h.next(), kLargest));
    u += h.next();
  }
  return static_cast<uint32_t>(std::min(largest, kLargest));
}

// Reads the DIEs of one unit whose body of b bytes follows its header of
// header bytes at u.
void walk_unit_dies(DwarfReader& run, uint32_t u, uint32_t header, uint32_t b) {
  Input& in = run.in;
  AttrRecord& a = run.attr;
  WalkState& w = run.walk;
  uint64_t p = 0;
  while (p < b) {
    a.die_offset = static_cast<uint32_t>(u + header + p);
    a.cu_die_offset = static_cast<uint32_t>(p + header);
    uint32_t code;
    p += in.block_read_uleb128(code);

    if (code == 0) {
      // The end of a list of children.
      if (w.depth > 0) --w.depth;
      while (!w.class_scopes.empty() && w.class_scopes.back().level >= w.depth) {
        w.class_name = std::move(w.class_scopes.back().outer);
        w.class_scopes.pop_back();
      }
      if (w.depth == 1) {
        w.class_name.clear();
        w.class_scopes.clear();
      }
      // Plain and passed-over levels leave nothing to do at their end.
      if (w.close_action[w.depth] != close::none && w.close_action[w.depth] != close::skip) {
        run.sink.close_level(w.depth);
      }
      w.close_action[w.depth] = close::none;
      continue;
    }

    const Abbreviation& ab = run.abbrev.find(run, code);
    a.has_children = ab.has_children;
    a.tag = ab.tag;
    a.reset();
    if (ab.lead_skip) {
      in.block_skip(ab.lead_skip);
      p += ab.lead_skip;
    }
    for (uint32_t i = 0; i < ab.count; ++i) {
      a.value_offset = static_cast<uint32_t>(p + header);
      const AttrSpec& spec = run.abbrev.spec(ab.first + i);
      p += take_attribute(run, spec);
      if (spec.skip_after) {
        in.block_skip(spec.skip_after);
        p += spec.skip_after;
      }
    }
    if (a.modern_pending) finish_die_attributes(run);

    // A level's action belongs to the DIE that set it: a sibling without
    // children must not leave one behind for the next sibling's children.
    w.close_action[w.depth] = close::none;
    run.sink.convert_die();
    if (w.after_dispatch) w.after_dispatch(run);

    if (!w.skip_cu && !run.opt.lineonly) {
      w.depth += a.has_children;
      if (w.depth >= kMaxDepth) error_exit(err::format, "nesting depth");
      continue;
    }
    if (p < b) in.block_skip(static_cast<uint32_t>(b - p));
    p = b;
    w.skip_cu = false;
    break;
  }
  // A DIE whose attributes run past the end of its unit: the next unit's
  // header would be read from the wrong place.
  if (p > b) error_exit(err::format, "DIE past its unit");
}

}  // namespace

void walk_units(DwarfReader& run, uint64_t from, uint64_t to) {
  const SectionDirectory& sec = run.elf.sections;
  Input& in = run.in;
  WalkState& w = run.walk;
  const SectionReading reading(in, SectionReading::Stream::block, ".debug_info", sec.info.offset);
  const uint64_t size = sec.info.size;
  uint64_t u = from;
  uint64_t released = from;  // the walked bytes before it went back
  constexpr uint64_t kReleaseStep = uint64_t{1} << 20;
  while (u < to) {
    if (w.release_walked && u - released >= kReleaseStep) {
      in.release_pages(sec.info.offset + released, u - released);
      released = u;
    }
    const uint32_t align = sec.info.align;
    if (align > 0 && u % align != 0) {
      uint64_t pad = align - u % align;
      if (pad >= size - u) break;  // only padding is left
      in.block_skip(static_cast<uint32_t>(pad));
      u += pad;
    }

    // The block steps over the header field by field, so that an error
    // names the offset after the field it found wrong.
    const UnitHeader h = read_unit_header(in.data() + sec.info.offset + u, size - u, in.little_endian());
    if (!h.begins()) error_exit(err::format, "unit header cut short");
    in.block_skip(4);
    if (h.dwarf64()) error_exit(err::dwarf_version, "64-bit unit");
    if (!h.length_fits()) error_exit(err::format, "unit length");
    in.block_skip(2);
    if (!unit_version_read(h.version, run.opt.dwarf5)) error_exit(err::dwarf_version, "unit version");
    // Version 5 headers are a byte longer.
    if (!h.complete()) error_exit(err::format, "unit header cut short");
    if (!h.length_covers_header()) error_exit(err::format, "unit length");
    in.block_skip(h.header_size - 6);
    const uint32_t b = h.body();
    const uint16_t version = h.version;
    uint32_t abbrev_offset = h.abbrev_offset;
    const uint8_t address_size = h.address_size;
    if (address_size != 2 && address_size != 4) error_exit(err::format, "address size");
    run.unit.cu_offset = static_cast<uint32_t>(u);
    run.names.begin_unit(run.unit.cu_offset);
    run.unit.version = version;
    run.unit.address_size = address_size;
    run.unit.unit_end = static_cast<uint32_t>(u + h.next());
    run.unit.header_size = static_cast<uint8_t>(h.header_size);
    run.unit.bases = UnitBases{};
    run.unit.member_sizes = {};
    run.unit.member_sizes_next = 0;

    // Relocatable GNU output leaves every unit's abbreviation offset at 0:
    // the n-th unit uses the n-th table.
    if (run.compiler.id == 11 && abbrev_offset == 0) abbrev_offset = run.abbrev.table_start_offset(w.cu_counter);
    ++w.cu_counter;
    run.abbrev.select(run, abbrev_offset - sec.abbrev.addr);
    if (version >= 5) take_unit_bases(run);

    run.sink.begin_unit();

    walk_unit_dies(run, static_cast<uint32_t>(u), h.header_size, b);

    u += h.next();
    if (u >= size) break;
    if (run.opt.v) {
      int percent = static_cast<int>(u * 100 / size);
      if (!w.percent_mark[percent]) {
        run.console.printf("=== section 2 %d%% done === \n", percent);
        w.percent_mark[percent] = true;
      }
    }
  }
}

void die_walk(DwarfReader& run) {
  const SectionDirectory& sec = run.elf.sections;
  if (!sec.abbrev.present() || !sec.info.present()) return;
  Input& in = run.in;
  WalkState& w = run.walk;
  if (!in.within(sec.abbrev.offset, sec.abbrev.size) || !in.within(sec.info.offset, sec.info.size)) {
    error_exit(err::format);
  }

  std::fill(std::begin(w.percent_mark), std::end(w.percent_mark), false);
  w.percent_mark[0] = true;
  std::fill(std::begin(w.close_action), std::end(w.close_action), close::none);
  std::fill(std::begin(w.scope_end), std::end(w.scope_end), 0u);
  w.function_depth = 0;

  // The helper threads pay for their start only on large inputs: a small
  // one is converted in about the time they take to start. A build without
  // them gives the reference that their results are checked against.
#ifdef ZELVORN_NO_HELPER_THREADS
  constexpr uint64_t kPrefaultFrom = uint64_t{1} << 32, kLineAheadFrom = uint64_t{1} << 32;
  constexpr uint64_t kReleaseLaterFrom = uint64_t{1} << 32;
#else
  constexpr uint64_t kPrefaultFrom = uint64_t{1} << 20;  // bytes of ".debug_info"
  constexpr uint64_t kLineAheadFrom = uint64_t{64} << 10;  // bytes of ".debug_line"
  constexpr uint64_t kReleaseLaterFrom = uint64_t{1} << 20;  // bytes of ".debug_info"
#endif

  // On one CPU a helper would only take turns with the walk.
  auto helpers_pay = [&run](uint64_t size, uint64_t from) { return size >= from && run.cpus() > 1; };

  const uint32_t stretches = run.stretch_walker ? run.stretch_walker->stretch_count() : 1;
  // Table memory, and the sections the walk reads, are mapped ahead of it.
  std::optional<Prefaulter::Scope> prefault;
  if (helpers_pay(sec.info.size, kPrefaultFrom)) {
    prefault.emplace(run.prefaulter);
    // The DWARF 5 sections are recorded in modern mode only; absent, they
    // are passed over.
    for (const SectionDirectory::Entry* e : {&sec.abbrev, &sec.info, &sec.str, &sec.loc, &sec.str_offsets, &sec.addr,
                                             &sec.loclists, &sec.rnglists, &sec.line_str}) {
      // Stretches read ".debug_info" at several places at once, and give
      // its pages back behind them.
      if (e == &sec.info && stretches > 1) continue;
      if (e->present() && in.within(e->offset, e->size)) run.prefaulter.post_input(in.data() + e->offset, e->size);
    }
  }

  set_up_tables(run);
  const uint32_t unit_bound = largest_unit_offset(in, sec.info) + 1;
  run.types.local.set_dense_bound(unit_bound);
  run.names.set_unit_bound(unit_bound);

  // Line programs are read ahead on a second thread; the listing keeps
  // everything in the one order of the walk, and with "-fullpath" every
  // program depends on its unit's directory.
  struct Unhook {
    DwarfReader& run;
    ~Unhook() { run.sink.stop_lines_ahead(); }
  } unhook{run};
  if (!run.opt.listing && !run.opt.fullpath && sec.line.present() && helpers_pay(sec.line.size, kLineAheadFrom) &&
      in.within(sec.line.offset, sec.line.size)) {
    run.sink.start_lines_ahead();
  }

  // The basic types VOID to EXTFLOAT take the indices 0 to 11.
  for (uint8_t code = tc::VOID; code <= tc::EXTFLOAT; ++code) {
    TypeRecord r;
    r.type = code;
    r.selfix = run.types.take();
    run.writer.write_type(r);
  }

  if (run.opt.dwarf5) refuse_type_units(run);
  check_unit_versions(in, sec.info, run.opt.dwarf5, run.console);
  if (run.opt.v) run.console.write("=== section 1 === \n");
  in.seek(sec.abbrev.offset);
  in.block_fill();
  run.abbrev.reserve_for(sec.abbrev.size);
  read_abbreviations(run);

  w.skip_cu = false;
  if (run.opt.v) run.console.write("=== section 2 === \n");
  in.seek(sec.info.offset);
  in.block_fill();
  w.module_index = 0;
  w.depth = 0;

  if (run.stretch_walker) {
    run.stretch_walker->walk_all_units(unit_bound, stretches);
  } else {
    walk_units(run, 0, sec.info.size);
  }

  if (run.opt.v) run.console.write("=== section 2 100% done === \n");
  if (w.function_depth != 0) {
    run.console.write("*** function level error ***\n\n");
    error_exit(err::undefined_symbol);
  }
  debug_str_free(run.elf);
  // Nothing after the walk reads its tables: on a large input they are
  // freed while the run finishes its output.
  if (helpers_pay(sec.info.size, kReleaseLaterFrom)) {
    run.releaser.post([&run] { release_tables(run); });
  } else {
    release_tables(run);
  }
}

}  // namespace zv
