#include "convert/functions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "convert/frame_base.h"
#include "convert/lines.h"
#include "convert/types.h"
#include "base/console.h"
#include "dwarf/code_ranges.h"
#include "dwarf/dwarf.h"
#include "dwarf/list_entries.h"
#include "dwarf/loclist.h"
#include "elf/input.h"
#include "object/writer.h"

namespace zv {

namespace {

// The name a concrete instance cannot be named from: its declaration had not
// been met when its DW_AT_specification was decoded.
constexpr const char* kUnresolved = "*****";

uint32_t type_or_0(const AttrRecord& a) { return a.type == -1 ? 0u : static_cast<uint32_t>(a.type); }

std::string cut_name(std::string_view s) { return std::string(record_name(s)); }

// ARM and GNU 3 or later (C and C++) write inline functions as an abstract
// instance without code and concrete instances that name it.
bool inline_instance_compiler(const FunctionContext& run) {
  return run.compiler.id == 7 || (run.compiler.id == 11 && run.compiler.version >= 300);
}

bool iar5(const FunctionContext& run) { return run.compiler.id == 5 && run.compiler.version >= 500; }

// Named after cutting "(...)": Point::move(int) is Point::move.
std::string function_name(std::string name) {
  if (!name.empty() && name.back() == ')') {
    size_t paren = name.find('(');
    if (paren != std::string::npos) name.erase(paren);
  }
  return cut_name(name);
}

// The record a DIE is read ahead into, every part of which read_die_ahead
// sets: one per thread (stretches are walked side by side), as a record of
// its own, 2.4 KB cleared, for every DIE read ahead cost more than the rest
// of the read.
AttrRecord& record_ahead() {
  static thread_local AttrRecord ahead;
  return ahead;
}

// Modern mode: clang gives a concrete instance before the abstract instance
// it names. The abstract DIE is read ahead and stored as its own conversion
// will store it.
const AbstractVariable* abstract_variable_ahead(const FunctionContext& run, uint32_t key) {
  if (!run.opt.dwarf5) return nullptr;
  AttrRecord& ahead = record_ahead();
  if (!read_die_ahead(run.reader, key, ahead)) return nullptr;
  if ((ahead.tag != dw::TAG_variable && ahead.tag != dw::TAG_formal_parameter) || ahead.has_location) return nullptr;
  run.abstract.variable_store_ahead(key, type_or_0(ahead), ahead.name);
  return run.abstract.variable_find(key);
}

const AbstractSubprogram* abstract_subprogram_ahead(const FunctionContext& run, uint32_t key) {
  if (!run.opt.dwarf5) return nullptr;
  AttrRecord& ahead = record_ahead();
  if (!read_die_ahead(run.reader, key, ahead)) return nullptr;
  if (ahead.tag != dw::TAG_subprogram || ahead.inline_ == 0 || ahead.name[0] == 0) return nullptr;
  const std::string name = function_name(ahead.name);
  PublicRecord p;
  p.cls = ahead.external ? sc::EXT : sc::STAT;
  p.modix = run.walk.module_index;
  p.name = name;
  run.abstract.subprogram_store_ahead(p, key);
  return run.abstract.subprogram_find(key);
}

const AbstractVariable* find_abstract_variable(const FunctionContext& run, uint32_t key) {
  const AbstractVariable* v = run.abstract.variable_find(key);
  if (!v) v = abstract_variable_ahead(run, key);
  return v;
}

// The function whose DIE is being converted takes over the pending FUNCTION
// type; an outer function whose scope is still open keeps its own.
void begin_function_type(const FunctionContext& run, uint32_t selfix, uint32_t retix) {
  WalkState& w = run.walk;
  if (w.pending_function_level >= 0) w.saved_function_types.push_back({w.pending_function_type, w.pending_function_level});
  TypeRecord t;
  t.type = tc::FUNCTION;
  t.selfix = selfix;
  t.typeix = retix;
  t.argc = 0;
  w.pending_function_type = t;
  w.pending_function_level = w.depth;
}

// The pending type of the function being converted is done with (written at
// once, or dropped): the outer function's, if any, is pending again.
void end_function_type(const FunctionContext& run) {
  WalkState& w = run.walk;
  if (w.saved_function_types.empty()) {
    w.pending_function_level = -1;
    return;
  }
  w.pending_function_type = w.saved_function_types.back().type;
  w.pending_function_level = w.saved_function_types.back().level;
  w.saved_function_types.pop_back();
}

void write_pending_function_type(const FunctionContext& run) {
  run.writer.write_type(run.walk.pending_function_type);
}

// Opens the scope of the function at the current level; false when it has no
// address range, in which case its children are not converted as locals.
bool open_function_scope(const FunctionContext& run) {
  const AttrRecord& a = run.attr;
  WalkState& w = run.walk;
  if (!a.has_low_pc || !a.has_high_pc) {
    w.close_action[w.depth] = close::skip;
    return false;
  }
  run.writer.write_startlocal(a.low_pc);
  w.function_depth++;
  w.scope_start[w.depth] = a.low_pc;
  w.scope_end[w.depth] = a.high_pc;
  w.close_action[w.depth] = close::function;
  return true;
}

// Whether the DIE's DW_AT_ranges is an offset into ".debug_rnglists".
bool ranges_in_rnglists(const FunctionContext& run) { return run.opt.dwarf5 && run.unit.version >= 5; }

// The ranges of the DIE's DW_AT_ranges.
std::vector<CodeRange> code_ranges_of(const FunctionContext& run) {
  if (ranges_in_rnglists(run))
    return read_rnglists_ranges(list_unit(run.reader), run.attr.ranges_offset, run.unit.cu_base_address);
  return read_code_ranges(run.in, run.elf.sections.ranges, run.attr.ranges_offset, run.unit.address_size,
                          run.unit.cu_base_address);
}

// The same ranges handed to each in their order.
template <typename Each>
void each_code_range(const FunctionContext& run, Each&& each) {
  if (!ranges_in_rnglists(run)) {
    for (const CodeRange& r : code_ranges_of(run)) each(r);
    return;
  }
  each_rnglists_range(list_unit(run.reader), run.attr.ranges_offset, run.unit.cu_base_address, each);
}

// Modern mode: a function given by DW_AT_ranges alone takes the range that
// holds its entry (DW_AT_entry_pc, else its first range) as its address
// range; without a range it has no code here.
void take_entry_range(const FunctionContext& run) {
  AttrRecord& a = run.attr;
  const std::vector<CodeRange> ranges = code_ranges_of(run);
  if (ranges.empty()) return;
  const CodeRange* entry = &ranges.front();
  if (a.has_entry_pc) {
    for (const CodeRange& r : ranges) {
      if (r.begin <= a.entry_pc && a.entry_pc < r.end) {
        entry = &r;
        break;
      }
    }
  }
  a.low_pc = entry->begin;
  a.high_pc = entry->end;
  a.has_low_pc = a.has_high_pc = 1;
}

// The innermost scope open around the current level; false when there is
// none, or when a level between passes over its children.
bool enclosing_scope(const WalkState& w, uint32_t& start, uint32_t& end) {
  for (int32_t level = w.depth - 1; level >= 0; --level) {
    const int32_t action = w.close_action[level];
    if (action == close::skip) return false;
    if (action == close::function || action == close::block) {
      start = w.scope_start[level];
      end = w.scope_end[level];
      return true;
    }
  }
  return false;
}

// Ends a subprogram that opens no scope: its children are passed over.
void stop_without_scope(const FunctionContext& run) {
  run.walk.close_action[run.walk.depth] = close::skip;
  end_function_type(run);
}

// Opens the scope when the function has children, else writes its type.
// Children that strict DWARF does not have (call sites) count as none, as
// in the strict DWARF twin of the file.
void finish_function(const FunctionContext& run) {
  if (run.attr.has_children && !(run.opt.dwarf5 && children_beyond_strict_dwarf(run.reader))) {
    if (open_function_scope(run)) return;  // the type is written when the scope closes
  } else {
    write_pending_function_type(run);
    run.walk.close_action[run.walk.depth] = close::skip;
  }
  end_function_type(run);
}

uint8_t range_class(uint8_t kind, bool vendor_is_none) {
  if (kind == lk::addr) return sc::STAT;
  if (kind == lk::reg) return sc::REG;
  if (vendor_is_none && kind == lk::vendor) return sc::NONE;
  return sc::AUTO;
}

// A static address of relocatable input, relative to its section, placed
// behind the code (and behind ".data" for ".bss").
uint32_t relocated_static(const FunctionContext& run, uint32_t addr) {
  const SectionDirectory& sec = run.elf.sections;
  addr += sec.data_base;
  // The relocation table holds offsets into ".debug_info"; the operand's
  // offset counts from its unit's header. An address of ".debug_addr" has
  // its relocation at its entry there.
  const bool bss = run.loc.addr_indexed ? bss_relocated_in_addr(run.elf, run.loc.addr_entry_offset)
                                        : bss_relocated(run.elf, run.unit.cu_offset + run.loc.addr_operand_offset);
  if (bss) addr += sec.data_size;
  return addr;
}

void convert_variable_body(const FunctionContext& run) {
  AttrRecord& a = run.attr;
  WalkState& w = run.walk;
  const bool file_level = w.depth <= 1;
  const bool parent_skipped = !file_level && w.close_action[w.depth - 1] == close::skip;

  // No location: a declaration, an optimised-out local, or an abstract
  // instance's variable that concrete instances name.
  if (!a.has_location) {
    if (!file_level && a.name[0] != 0 && a.artificial == 0 && w.function_depth > 0 && !parent_skipped)
      run.writer.write_setlocal(SetLocalRecord{sc::NONE, 0, type_or_0(a), record_name(a.name)});
    run.abstract.variable_store(a.die_offset, type_or_0(a), a.name, a.name_source, a.name_source_length);
    return;
  }

  // Pieces: with "-ex" the variable's structure is written again with the
  // place of every member.
  if (run.loc.loc_kind == lk::piece) {
    run.ranges.pending = false;
    if (!run.opt.ex) return;
    if (a.type_ref) {
      uint32_t reissued = struct_pool_reissue(run, a.type_ref->raw, a.type_ref->section_relative, run.loc.loc_ops);
      // A variable of no stored structure (a long long in two registers)
      // keeps its own type: VOID would lose what the debugger can still show.
      if (reissued != 0) a.type = static_cast<int32_t>(reissued);
    }
    run.loc.loc_value = 0;
  }

  // A view of the DIE's own name or of a stored one; both outlive the writes.
  std::string_view name = a.name;
  uint32_t typeix = type_or_0(a);

  if (!file_level) {
    if (name.empty()) {
      const AbstractVariable* v = a.abstract_origin ? find_abstract_variable(run, a.abstract_origin) : nullptr;
      // A variable left without a name is passed over like any other: the
      // unnamed parameters of inline functions give no nameless locals.
      if (!v || v->name.empty()) return;
      typeix = v->typeix;
      name = v->name;
    }
    if (iar5(run) && name == kUnresolved) {
      if (a.specification == 0) return;
      const AbstractVariable* v = find_abstract_variable(run, a.specification);
      if (!v) return;
      typeix = v->typeix;
      name = v->name;
    }
    if (parent_skipped) return;
    if (name == "___this") name = "this";
    name = record_name(name);

    const bool relocatable = run.elf.sections.relocatable();
    const RangeTable& rt = run.ranges;
    if (rt.pending && !rt.ranges.empty()) {
      if (run.opt.op && run.compiler.id == 1 && run.compiler.h8c == 0) {
        // One local scope per range, so that the debugger finds the variable
        // where it lives at each address.
        for (const LocationRange& r : rt.ranges) {
          run.writer.write_startlocal(r.begin);
          run.writer.write_setlocal(SetLocalRecord{range_class(r.kind, true), r.value, typeix, name});
          run.writer.write_endlocal(r.end);
        }
        return;
      }
      const LocationRange& r = rt.ranges.front();
      uint8_t cls = range_class(r.kind, false);
      uint32_t offset = r.value;
      if (relocatable && cls == sc::STAT) offset += run.elf.sections.data_base;
      run.writer.write_setlocal(SetLocalRecord{cls, offset, typeix, name});
      return;
    }

    uint8_t cls;
    switch (run.loc.loc_kind) {
      case lk::addr: cls = sc::STAT; break;
      case lk::deref: cls = sc::REF; break;
      case lk::reg: cls = sc::REG; break;
      default: cls = sc::AUTO; break;  // frame-base relative
    }
    uint32_t offset = run.loc.loc_value;
    if (relocatable && cls == sc::STAT) offset = relocated_static(run, offset);
    run.writer.write_setlocal(SetLocalRecord{cls, offset, typeix, name});
    return;
  }

  // File level.
  if (name.empty()) return;
  if (iar5(run) && a.specification != 0 && name == kUnresolved) {
    // Written by the dispatch with the declaration's name when it is met.
    PublicRecord p;
    p.addr = run.loc.loc_value;
    run.pending_publics.add(p, a.specification);
    return;
  }
  name = record_name(name);
  PublicRecord p;
  p.mode = 0;
  p.addr = run.loc.loc_value;
  p.cls = a.external ? sc::EXT : sc::STAT;
  p.typeix = typeix;
  p.modix = w.module_index;
  p.name = name;
  if (run.elf.sections.relocatable()) {
    if (p.cls == sc::STAT) p.addr = relocated_static(run, p.addr);
    p.cls |= sc::REL;
  }
  run.writer.write_public(p);
}

}  // namespace

AbstractSubprogram AbstractTables::subprogram_of(const PublicRecord& image) {
  AbstractSubprogram s;
  s.mode = image.mode;
  s.addr = image.addr;
  s.cls = image.cls;
  s.typeix = image.typeix;
  s.modix = image.modix;
  s.name = texts_.add(record_name(image.name));
  return s;
}

void AbstractTables::subprogram_store(const PublicRecord& image, uint32_t key) {
  if (subprograms_.find(key)) return;
  subprograms_.insert(key, subprogram_of(image));
}

void AbstractTables::subprogram_store_ahead(const PublicRecord& image, uint32_t key) {
  if (subprograms_.find(key)) return;
  subprograms_.insert_aside(key, subprogram_of(image));
}

void AbstractTables::variable_store_ahead(uint32_t key, uint32_t typeix, std::string_view name) {
  if (variables_.find(key)) return;
  variables_.insert_aside(key, Variable{typeix, name_id(record_name(name))});
}

const AbstractSubprogram* AbstractTables::subprogram_find(uint32_t key) const {
  const AbstractSubprogram* s = subprograms_.find(key);
  if (!s && log_) log_->subprograms.push_back(key);
  return s;
}

uint32_t AbstractTables::name_id(std::string_view name) {
  // Eight bytes at a time; a name whose hash another name took first is
  // simply kept again.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  if (i < name.size()) std::memcpy(&tail, name.data() + i, name.size() - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  const uint32_t next = static_cast<uint32_t>(names_.size());
  auto [id, added] = name_by_hash_.insert(static_cast<uint32_t>(h), next);
  if (!added && names_[*id] == name) return *id;
  names_.push_back(texts_.add(name));
  return next;
}

void AbstractTables::variable_store(uint32_t key, uint32_t typeix, std::string_view name, const char* source,
                                    uint32_t source_length) {
  // A million names of parameters, most of them read straight from the
  // input: those are kept by their place there, with no copy to intern.
  Variable v{typeix, 0};
  const uintptr_t at = reinterpret_cast<uintptr_t>(source) - reinterpret_cast<uintptr_t>(source_base_);
  if (source && source_base_ && source >= source_base_ && at < source_size_ && at < kInSource &&
      source_length == name.size() && std::memcmp(source, name.data(), name.size()) == 0 &&
      source[source_length] == 0) {
    v.name = kInSource | static_cast<uint32_t>(at);
  } else if (name.empty()) {
    // Unnamed parameters are as frequent.
    if (empty_name_ == kNoName) empty_name_ = name_id(name);
    v.name = empty_name_;
  } else {
    v.name = name_id(record_name(name));
  }
  auto [stored, added] = variables_.insert(key, v);
  if (!added) *stored = v;
}

const AbstractVariable* AbstractTables::variable_find(uint32_t key) const {
  const Variable* v = variables_.find(key);
  if (!v) {
    if (log_) log_->variables.push_back(key);
    return nullptr;
  }
  found_.typeix = v->typeix;
  if (v->name & kInSource) {
    found_.name = record_name(std::string_view(source_base_ + (v->name & ~kInSource)));
  } else {
    found_.name = names_[v->name];
  }
  return &found_;
}

void AbstractTables::clear() {
  empty_name_ = kNoName;
  subprograms_.release();
  variables_.release();
  names_.clear();
  names_.shrink_to_fit();
  name_by_hash_.release();
  texts_.release();
}

void open_block_scope(const FunctionContext& run) {
  const AttrRecord& a = run.attr;
  WalkState& w = run.walk;
  if (a.has_children != 1) return;
  uint32_t outer_start = 0, outer_end = 0;
  const bool enclosed = enclosing_scope(w, outer_start, outer_end);
  auto inside = [&](uint32_t begin, uint32_t end) { return begin >= outer_start && end <= outer_end; };
  const bool has_range = a.has_low_pc && a.has_high_pc;
  // What the record alone decides comes before the reads below: a range
  // outside the enclosing scope, ranges without one, or no code at all.
  if (has_range ? enclosed && !inside(a.low_pc, a.high_pc) : !(a.has_ranges && enclosed)) return;
  // A block of call sites alone has no children in strict DWARF.
  if (children_beyond_strict_dwarf(run.reader)) return;
  uint32_t begin, end;
  if (has_range) {
    begin = a.low_pc;
    end = a.high_pc;
  } else {
    // From the lowest to the highest address of the ranges that lie inside
    // the enclosing scope; code elsewhere (a part moved out of line) is
    // left to it.
    bool any = false;
    begin = 0xFFFFFFFF;
    end = 0;
    each_code_range(run, [&](const CodeRange& r) {
      if (!inside(r.begin, r.end)) return;
      any = true;
      begin = std::min(begin, r.begin);
      end = std::max(end, r.end);
    });
    if (!any) return;
  }
  run.writer.write_startlocal(begin);
  ++w.function_depth;
  w.scope_start[w.depth] = begin;
  w.scope_end[w.depth] = end;
  w.close_action[w.depth] = close::block;
}

void convert_subprogram(const FunctionContext& run) {
  if (run.opt.dwarf5 && run.attr.has_ranges && !(run.attr.has_low_pc && run.attr.has_high_pc)) take_entry_range(run);
  const AttrRecord& a = run.attr;
  WalkState& w = run.walk;
  const bool inline_compiler = inline_instance_compiler(run);
  const bool has_range = a.has_low_pc && a.has_high_pc;

  // A function without code here, unless it is an abstract instance.
  if (!has_range && !(inline_compiler && a.inline_ != 0)) {
    w.close_action[w.depth] = close::skip;
    return;
  }

  std::string name = a.name;
  if (name.empty() && !(inline_compiler && a.abstract_origin != 0)) {
    w.close_action[w.depth] = close::skip;
    return;
  }
  name = function_name(name);

  const uint32_t selfix = run.types.take();
  begin_function_type(run, selfix, type_or_0(a));

  if (has_range) run.writer.write_scope(0, a.low_pc, a.high_pc - 1);

  const SectionDirectory& sec = run.elf.sections;
  if (run.opt.addline && sec.line.present() && sec.line.size != 0 && a.has_low_pc && a.decl_file && a.decl_line)
    run.writer.write_function_line(file_table_name(run.in, run.console, run.files, *a.decl_file, run.opt.fullpath),
                                   *a.decl_line, a.low_pc);

  PublicRecord p;
  p.mode = 0;
  p.addr = a.low_pc;
  p.cls = a.external ? sc::EXT : sc::STAT;
  p.typeix = selfix;
  p.modix = w.module_index;
  p.name = name;

  bool handled = false;
  if (inline_compiler) {
    if (a.inline_ != 0) {
      run.abstract.subprogram_store(p, a.die_offset);
      handled = true;
    } else if (a.abstract_origin != 0) {
      const AbstractSubprogram* abs = run.abstract.subprogram_find(a.abstract_origin);
      if (!abs) abs = abstract_subprogram_ahead(run, a.abstract_origin);
      if (abs) {
        if (abs->name == kUnresolved) {
          stop_without_scope(run);
          return;
        }
        name = abs->name;
        p.cls = abs->cls;
        p.modix = abs->modix;
        p.name = name;
        run.writer.write_public(p);
      }
      handled = true;
    }
  }

  // A concrete instance whose abstract instance gave no name.
  if (name.empty()) {
    finish_function(run);
    return;
  }

  if (!handled) {
    if (name == kUnresolved)
      run.pending_publics.add(p, a.specification);
    else
      run.writer.write_public(p);
  }

  if (a.frame_base != -1 && (run.compiler.id == 5 || (run.compiler.id == 1 && run.opt.op && run.compiler.h8c == 1))) {
    if (run.opt.dwarf5 && run.unit.version >= 5) {
      if (sec.loclists.present())
        emit_frame_base_loclist(run, static_cast<uint32_t>(a.frame_base), run.unit.cu_low_pc);
    } else if (sec.loc.present()) {
      emit_frame_base_list(run, sec.loc.offset + static_cast<uint32_t>(a.frame_base), run.unit.cu_low_pc);
    }
  }

  finish_function(run);
}

void convert_variable(const FunctionContext& run) {
  convert_variable_body(run);
  // The ranges belong to this DIE alone: whatever path it took, they must not
  // be taken for the next variable's.
  run.ranges.pending = false;
}

void close_function_type(const FunctionContext& run) {
  write_pending_function_type(run);
  end_function_type(run);
}

}  // namespace zv
