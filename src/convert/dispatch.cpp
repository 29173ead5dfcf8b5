// Routing each DIE to its converter.
#include <cstring>
#include <string>

#include "convert/convert.h"
#include "dwarf/dwarf.h"
#include "dwarf/modern_codes.h"

namespace zv {

namespace {

constexpr uint32_t kTagVendorSpInfo = 0x4080;
constexpr uint32_t kTagVendorAsmLabel = 0x4081;

uint32_t type_or_0(int32_t type) { return type == -1 ? 0 : static_cast<uint32_t>(type); }

bool iar5(const DwarfReader& run) { return run.compiler.id == 5 && run.compiler.version >= 500; }

// Tags that carry nothing the debugger uses; their children are still walked.
bool ignored_tag(uint32_t tag) {
  switch (tag) {
    case 0x18:  // unspecified_parameters
    case 0x23:  // access_declaration
    case 0x2f:  // template_type_param
    case 0x30:  // template_value_param
    case 0x36:  // dwarf_procedure
    case 0x37:  // restrict_type
    case 0x38:  // interface_type
    case 0x39:  // namespace
    case 0x3a:  // imported_module
    case 0x3b:  // unspecified_type
    case 0x3d:  // imported_unit
    case 0x3f:  // condition
    case 0x40:  // shared_type
      return true;
    default:
      return false;
  }
}

// Writes a TYPE record for the current DIE under a new index and enters the DIE with it.
void write_entered_type(ConvertContext& run, TypeRecord r) {
  r.selfix = run.types.take();
  run.writer.write_type(r);
  run.types.enter(run, run.attr.cu_die_offset, run.attr.die_offset, r.selfix);
}

void write_label_public(ConvertContext& run) {
  const AttrRecord& a = run.attr;
  PublicRecord p;
  p.mode = 0;
  p.addr = a.low_pc;
  p.cls = a.external != 0 ? sc::EXT : sc::STAT;
  p.typeix = 0;
  p.modix = run.walk.module_index;
  p.name = a.name;
  run.writer.write_public(p);
}

void convert_label(ConvertContext& run) {
  AttrRecord& a = run.attr;
  if (a.name[0] == 0) return;
  if (a.has_low_pc == 0) {
    if (a.has_location != 1) return;
    a.low_pc = run.loc.loc_value;
  }
  if (run.compiler.id == 5 && std::strchr(a.name, '?') != nullptr) return;
  write_label_public(run);
}

void convert_asm_label(ConvertContext& run) {
  const AttrRecord& a = run.attr;
  if (a.name[0] != 0 && run.unit.language_class == 0 && a.has_low_pc == 1) write_label_public(run);
}

void convert_lexical_block(ConvertContext& run) {
  const AttrRecord& a = run.attr;
  if (a.has_children != 1 || a.has_low_pc != 1 || a.has_high_pc != 1) return;
  // A block of call sites alone has no children in strict DWARF.
  if (run.opt.dwarf5 && children_beyond_strict_dwarf(run)) return;
  WalkState& w = run.walk;
  run.writer.write_startlocal(a.low_pc);
  ++w.function_depth;
  w.scope_end[w.depth] = a.high_pc;
  w.close_action[w.depth] = close::block;
}

void convert_array(ConvertContext& run) {
  const AttrRecord& a = run.attr;
  TypeRecord r;
  if (a.has_children == 1) {
    // The chain: TYPEDEF s -> s + 1, one ARRAY per subrange, and at the close
    // the TYPEDEF to the element type.
    r.type = tc::TYPEDEF;
    r.typeix = run.types.next_type_index + 1;
    write_entered_type(run, r);
    run.walk.close_action[run.walk.depth] = close::array;
    run.walk.pending_element_type = a.type;
  } else {
    r.type = tc::ARRAY;
    r.typeix = type_or_0(a.type);
    r.reserved = 0;
    r.limit = 0;
    write_entered_type(run, r);
  }
}

void convert_subrange(ConvertContext& run) {
  const AttrRecord& a = run.attr;
  bool by_count = run.compiler.id == 1 || (run.compiler.id == 5 && run.compiler.version < 500);
  // A bound that this DIE does not give as a constant (an unknown or variable
  // length) is not known: limit 0 rather than another subrange's bound.
  uint32_t limit = 0;
  if (by_count) {
    limit = a.count.value_or(0);
  } else if (a.upper_bound) {
    limit = *a.upper_bound + 1;
  }
  TypeRecord r;
  r.type = tc::ARRAY;
  r.selfix = run.types.take();
  r.typeix = r.selfix + 1;
  r.reserved = 0;
  r.limit = limit;
  run.writer.write_type(r);
}

// A PUBLIC record that a definition left waiting for its declaration's name.
void write_waiting_public(ConvertContext& run, PendingPublic& p, const std::string& name) {
  p.name = name;
  p.record.name = p.name;
  run.writer.write_public(p.record);
}

// The declaration rules; true when the DIE goes on to be routed by its tag.
bool handle_declaration(ConvertContext& run) {
  AttrRecord& a = run.attr;
  WalkState& w = run.walk;

  // f(int) becomes f().
  if (char* paren = std::strchr(a.name, '(')) {
    size_t p = static_cast<size_t>(paren - a.name);
    if (p + 2 < sizeof a.name) {
      a.name[p + 1] = ')';
      a.name[p + 2] = 0;
    } else {
      a.name[p] = 0;
    }
  }
  w.close_action[w.depth] = close::skip;

  std::string& qualified = w.qualified_name;
  qualified.clear();
  if (w.depth > 0 && !w.class_name.empty()) {
    if (w.plain_class_name_of != w.class_name) {
      char plain[sizeof a.name];
      remove_template_arguments(w.class_name.c_str(), plain, sizeof plain);
      w.plain_class_name = plain;
      w.plain_class_name_of = w.class_name;
    }
    qualified = w.plain_class_name;
    qualified += "::";
  }
  qualified += a.name;
  // Each declaration of a few bytes may store a long class name again.
  run.in.charge(w.class_name.size() + qualified.size());
  run.names.add(a.cu_die_offset, a.die_offset, qualified, a.type, a.external);

  if (run.compiler.id == 1 || gnu_cxx3(run)) {
    // Point::move() becomes Point::move.
    size_t paren = qualified.find('(');
    if (!qualified.empty() && qualified.back() == ')' && paren != std::string::npos) qualified.resize(paren);
    if (a.tag == dw::TAG_member) {
      run.members.add(a.die_offset, a.external, a.type);
      return true;
    }
    if (a.tag == dw::TAG_subprogram) {
      if (PendingPublic* p = run.pending_publics.find(a.die_offset)) write_waiting_public(run, *p, qualified);
      return false;
    }
    w.close_action[w.depth] = close::none;
    return true;
  }
  if (run.compiler.id == 11) return true;
  if (iar5(run)) {
    if (a.tag == dw::TAG_member && a.external != 0) {
      if (PendingPublic* p = run.pending_publics.find(a.die_offset)) {
        p->record.mode = 0;
        p->record.cls = sc::EXT;
        p->record.typeix = type_or_0(a.type);
        p->record.modix = w.module_index;
        write_waiting_public(run, *p, qualified);
      }
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace

// The class name that qualifies the declarations among a class's children.
// A class without children qualifies nothing; the enclosing name comes back
// when the children end.
static void enter_class_name(ConvertContext& run) {
  WalkState& w = run.walk;
  if (run.attr.has_children != 1) return;
  w.class_scopes.push_back({w.depth, w.class_name});
  w.class_name = run.attr.name;
}

namespace {

void route_die(ConvertContext& run) {
  AttrRecord& a = run.attr;
  WalkState& w = run.walk;

  // Artificial DIEs other than "this" are the compiler's own; so are the
  // location ranges gathered for them.
  if (a.artificial != 0 && !gnu_cxx3(run) && std::strcmp(a.name, "this") != 0) {
    run.ranges.pending = false;
    return;
  }
  if (a.declaration != 0 && !handle_declaration(run)) return;

  // A variable that defines a static member takes the member's external flag and type.
  if (a.specification != 0 && a.tag == dw::TAG_variable) {
    run.members.find(a.specification, &a.external, &a.type);
  }

  TypeRecord r;
  switch (run.opt.dwarf5 ? modern_tag_as(a.tag) : a.tag) {
    case dw::TAG_array_type:
      convert_array(run);
      break;
    case dw::TAG_class_type:
      enter_class_name(run);
      convert_struct_type(run);
      break;
    case dw::TAG_enumeration_type:
      convert_enumeration_type(run);
      break;
    case dw::TAG_formal_parameter:
      // Only the function's own parameters count, not those of subroutine
      // types or inlined calls inside it.
      if (w.pending_function_level >= 0 && w.depth == w.pending_function_level + 1) {
        ++w.pending_function_type.argc;
      }
      convert_variable(run);
      break;
    case dw::TAG_label:
      convert_label(run);
      break;
    case dw::TAG_lexical_block:
      if (run.opt.dwarf5)
        open_block_scope(run);
      else
        convert_lexical_block(run);
      break;
    case dw::TAG_inlined_subroutine:
      // Modern mode: an inlined call in several ranges has a scope.
      if (run.opt.dwarf5 && a.has_ranges && !(a.has_low_pc && a.has_high_pc)) open_block_scope(run);
      break;
    case dw::TAG_member:
      convert_member(run);
      break;
    case dw::TAG_pointer_type:
    case dw::TAG_ptr_to_member_type:
      r.type = run.unit.address_size == 2 ? tc::P16 : tc::P32;
      r.typeix = type_or_0(a.type);
      write_entered_type(run, r);
      break;
    case dw::TAG_reference_type:
      r.type = run.unit.address_size == 2 ? tc::REF16 : tc::REF32;
      r.typeix = type_or_0(a.type);
      write_entered_type(run, r);
      break;
    case dw::TAG_compile_unit:
      convert_compile_unit(run);
      break;
    case dw::TAG_structure_type:
      if ((run.compiler.id == 11 || iar5(run)) && a.has_children == 1 && w.depth == 1) enter_class_name(run);
      convert_struct_type(run);
      break;
    case dw::TAG_subroutine_type:
      r.type = tc::FUNCTION;
      r.typeix = type_or_0(a.type);
      r.argc = 0;
      write_entered_type(run, r);
      break;
    case dw::TAG_typedef:
      r.type = tc::TYPEDEF;
      r.typeix = type_or_0(a.type);
      r.name = a.name;
      write_entered_type(run, r);
      // Only this typedef's own reference names its structure; a kept one
      // belongs to another DIE.
      if (run.opt.ex && a.type_ref && a.type_ref->section_relative) {
        struct_pool_alias(run, a.die_offset, a.type_ref->raw);
      }
      break;
    case dw::TAG_union_type:
      convert_struct_type(run);
      break;
    case dw::TAG_inheritance: {
      // A base class is an unnamed member of its type at its offset.
      MemberEntry e;
      e.typeix = type_or_0(a.type);
      e.offset = a.data_member_location;
      e.name = a.name;
      struct_add_member(run, e);
      break;
    }
    case dw::TAG_subrange_type:
      convert_subrange(run);
      break;
    case dw::TAG_base_type:
      convert_base_type(run);
      break;
    case dw::TAG_const_type:
    case dw::TAG_volatile_type:
      r.type = tc::TYPEDEF;
      r.typeix = type_or_0(a.type);
      write_entered_type(run, r);
      break;
    case dw::TAG_enumerator: {
      EnumeratorEntry e;
      e.value = a.const_value.value();
      e.name = a.name;
      enumeration_add(run, e);
      break;
    }
    case dw::TAG_subprogram:
      convert_subprogram(run);
      break;
    case dw::TAG_variable:
      convert_variable(run);
      break;
    case dw::TAG_partial_unit:
      run.types.local.clear();
      break;
    case kTagVendorSpInfo:
      run.writer.write_spinfo(a.vendor_2000.value(), a.vendor_2001.value());
      break;
    case kTagVendorAsmLabel:
      convert_asm_label(run);
      break;
    default:
      if (!ignored_tag(a.tag) && !(run.opt.dwarf5 && passed_over_tag(a.tag))) {
        // As "\nundefined TAG'0x%08X'\n" gives it: tens of thousands of
        // these in a large C++ program.
        char text[] = "\nundefined TAG'0x00000000'\n";
        for (int i = 0; i < 8; ++i) text[17 + i] = "0123456789ABCDEF"[(a.tag >> (28 - 4 * i)) & 0xF];
        run.console.write(text);
      }
      break;
  }
}

}  // namespace

void dispatch_die(ConvertContext& run) {
  route_die(run);
  // The children of a level that is passed over stay passed over below it,
  // through every level that opens no scope of its own (a block of an
  // abstract inline instance has no code either): a local there has no scope
  // to stand in.
  WalkState& w = run.walk;
  if (run.attr.has_children && w.depth > 0 && w.close_action[w.depth] == close::none &&
      w.close_action[w.depth - 1] == close::skip)
    w.close_action[w.depth] = close::skip;
}

}  // namespace zv
