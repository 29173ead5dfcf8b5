#pragma once
// The location operations: for each code, the operands that follow it and
// what the readers make of it. Location blocks, location lists and
// frame-base lists read and pass over operands by this one table; an
// operation of a later DWARF version is a row with its version, which the
// readers of DWARF 2 and 3 take for an undefined operation. Rows marked
// modern are read only in modern mode ("-dwarf5"); where one shares its code
// with a row of the readers of DWARF 2 and 3, it takes that row's place
// there.
#include <array>
#include <cstdint>

namespace zv::op {

// The operands that follow an operation code.
enum class Operands : uint8_t {
  none,
  u1, s1, u2, s2, u4, s4,  // constants in the file's byte order; s: sign-extended
  bytes8,                  // an 8-byte constant: more than a value holds
  address,                 // the unit's address size
  uleb, sleb,
  uleb_sleb,  // a register and an offset
  uleb_uleb,  // a size and an offset
  ref,        // a DIE's section offset: 4 bytes (the address size in a DWARF 2 unit with 2-byte addresses)
  ref_sleb,   // the same, then an offset into that DIE's object
  uleb_block,     // a length, then that many bytes (a value, or a nested expression)
  uleb_u1_block,  // a type, a size, then that many bytes (the constant)
  u1_uleb,        // a size, then a type
  // A ULEB128 index of the unit's ".debug_addr": the operation gives the
  // address there, as DW_OP_addr gives its operand.
  addr_index,
};

// What the readers make of an operation.
enum class Role : uint8_t {
  undefined,    // no operation that the readers know: it ends the run
  passed_over,  // it carries nothing that the readers use
  handled,      // each reader handles it itself, or takes it for undefined
  refused,      // defined, but read by no reader (DW_OP_call_ref)
  // The location computes a value rather than naming a place, or names one
  // the debugger cannot read (thread-local storage): the variable has no
  // storage there.
  no_storage,
};

struct Operation {
  Role role = Role::undefined;
  Operands operands = Operands::none;
  uint8_t version = 0;  // the DWARF version that defined it; 0: a producer's own
};

// The version the readers read.
constexpr uint8_t kReadVersion = 3;

namespace detail {

struct Row {
  uint8_t first, last;  // a stretch of codes that share a row
  Role role;
  Operands operands;
  uint8_t version;
  bool modern = false;
};

constexpr Role P = Role::passed_over, H = Role::handled, N = Role::no_storage;
constexpr bool M = true;
using O = Operands;

constexpr Row kRows[] = {
    {0x03, 0x03, H, O::address, 2},   // addr
    {0x06, 0x06, H, O::none, 2},      // deref
    {0x08, 0x08, H, O::u1, 2},        // const1u
    {0x09, 0x09, H, O::s1, 2},        // const1s
    {0x0a, 0x0a, H, O::u2, 2},        // const2u
    {0x0b, 0x0b, H, O::s2, 2},        // const2s
    {0x0c, 0x0c, H, O::u4, 2},        // const4u
    {0x0d, 0x0d, H, O::s4, 2},        // const4s
    {0x0e, 0x0f, P, O::bytes8, 2},    // const8u, const8s
    {0x10, 0x10, H, O::uleb, 2},      // constu
    {0x11, 0x11, H, O::sleb, 2},      // consts
    {0x12, 0x14, P, O::none, 2},      // dup, drop, over
    {0x15, 0x15, P, O::u1, 2},        // pick
    {0x16, 0x22, P, O::none, 2},      // swap ... plus
    {0x23, 0x23, H, O::uleb, 2},      // plus_uconst
    {0x24, 0x27, P, O::none, 2},      // shl, shr, shra, xor
    {0x28, 0x28, P, O::s2, 2},        // bra
    {0x29, 0x2e, P, O::none, 2},      // eq, ge, gt, le, lt, ne
    {0x2f, 0x2f, P, O::s2, 2},        // skip
    {0x30, 0x4f, P, O::none, 2},      // lit0 ... lit31
    {0x50, 0x6f, H, O::none, 2},      // reg0 ... reg31
    {0x70, 0x8f, H, O::sleb, 2},      // breg0 ... breg31
    {0x90, 0x90, H, O::uleb, 2},      // regx
    {0x91, 0x91, H, O::sleb, 2},      // fbreg
    {0x92, 0x92, P, O::uleb_sleb, 2}, // bregx
    {0x93, 0x93, H, O::uleb, 2},      // piece
    {0x94, 0x95, P, O::u1, 2},        // deref_size, xderef_size
    {0x96, 0x96, H, O::none, 2},      // nop
    {0x97, 0x97, P, O::none, 3},      // push_object_address
    {0x98, 0x98, P, O::u2, 3},        // call2
    {0x99, 0x99, P, O::u4, 3},        // call4
    {0x9a, 0x9a, Role::refused, O::u4, 3},  // call_ref
    {0x9b, 0x9c, P, O::none, 3},      // form_tls_address, call_frame_cfa
    {0x9d, 0x9d, P, O::uleb_uleb, 3}, // bit_piece
    {0xe0, 0xe0, H, O::none, 0},      // the vendor operation 0xe0
    // DW_OP_GNU_uninit only marks the value as not yet initialised; GCC
    // writes it after a register even with -gstrict-dwarf.
    {0xf0, 0xf0, P, O::none, 0},

    // Modern mode. A call's operand is a DIE that the readers do not follow.
    {0x9a, 0x9a, P, O::ref, 3, M},           // call_ref
    {0x9b, 0x9b, N, O::none, 3, M},          // form_tls_address
    {0x9e, 0x9e, N, O::uleb_block, 4, M},    // implicit_value
    {0x9f, 0x9f, N, O::none, 4, M},          // stack_value
    {0xa0, 0xa0, N, O::ref_sleb, 5, M},      // implicit_pointer
    {0xa1, 0xa2, H, O::addr_index, 5, M},    // addrx, constx
    {0xa3, 0xa3, N, O::uleb_block, 5, M},    // entry_value
    {0xa4, 0xa4, N, O::uleb_u1_block, 5, M}, // const_type
    {0xa5, 0xa5, N, O::uleb_uleb, 5, M},     // regval_type: a register and a type
    {0xa6, 0xa7, N, O::u1_uleb, 5, M},       // deref_type, xderef_type
    {0xa8, 0xa9, N, O::uleb, 5, M},          // convert, reinterpret
    // GCC's forms of the same, before DWARF 5 named them; 0xf8 is none.
    // 0xe0 keeps its row: each reader tells DW_OP_GNU_push_tls_address from
    // the Hitachi operation by the producer.
    {0xf2, 0xf2, N, O::ref_sleb, 0, M},      // GNU_implicit_pointer
    {0xf3, 0xf3, N, O::uleb_block, 0, M},    // GNU_entry_value
    {0xf4, 0xf4, N, O::uleb_u1_block, 0, M}, // GNU_const_type
    {0xf5, 0xf5, N, O::uleb_uleb, 0, M},     // GNU_regval_type
    {0xf6, 0xf6, N, O::u1_uleb, 0, M},       // GNU_deref_type
    {0xf7, 0xf7, N, O::uleb, 0, M},          // GNU_convert
    {0xf9, 0xf9, N, O::uleb, 0, M},          // GNU_reinterpret
    {0xfa, 0xfa, N, O::u4, 0, M},            // GNU_parameter_ref: a unit-relative DIE offset
};

constexpr std::array<Operation, 256> table(bool modern) {
  std::array<Operation, 256> t{};
  for (const Row& r : kRows) {
    if (r.modern && !modern) continue;
    if (!r.modern && r.version > kReadVersion) continue;
    for (unsigned code = r.first; code <= r.last; ++code) t[code] = {r.role, r.operands, r.version};
  }
  return t;
}

inline constexpr std::array<Operation, 256> kOperations = table(false);
inline constexpr std::array<Operation, 256> kModernOperations = table(true);

}  // namespace detail

// The operation of a code, as the readers of DWARF 2 and 3 see it, or in
// modern mode.
constexpr const Operation& operation(uint8_t code, bool modern = false) {
  return modern ? detail::kModernOperations[code] : detail::kOperations[code];
}

// The Hitachi compilers' own operation 0xe0 (compiler id 1); for every other
// producer it is GCC's DW_OP_GNU_push_tls_address, which modern mode reads.
constexpr bool pushes_tls_address(uint8_t code, bool modern, int32_t compiler_id) {
  return code == 0xe0 && modern && compiler_id != 1;
}

// Reads the operands of the shape with the reader's primitives: fixed(n)
// for 1, 2 and 4 bytes, skip(n) for any count, address(), reference(),
// uleb(), sleb(), and indexed_address(index) for the address of an index of
// ".debug_addr" (a reader that only passes over may give the index back).
// Returns the value of a single operand (sign-extended for s1 and s2), 0 for
// the others. Inlined: it runs for every operation of every location list,
// and the call cost more than the switch.
template <typename Reader>
[[gnu::always_inline]] inline uint32_t read_operands(Reader& r, Operands shape) {
  switch (shape) {
    case Operands::none: return 0;
    case Operands::u1: return r.fixed(1);
    case Operands::s1: return static_cast<uint32_t>(static_cast<int8_t>(r.fixed(1)));
    case Operands::u2: return r.fixed(2);
    case Operands::s2: return static_cast<uint32_t>(static_cast<int16_t>(r.fixed(2)));
    case Operands::u4:
    case Operands::s4: return r.fixed(4);
    case Operands::bytes8: r.skip(8); return 0;
    case Operands::address: return r.address();
    case Operands::uleb: return r.uleb();
    case Operands::sleb: return static_cast<uint32_t>(r.sleb());
    case Operands::uleb_sleb: r.uleb(); r.sleb(); return 0;
    case Operands::uleb_uleb: r.uleb(); r.uleb(); return 0;
    case Operands::ref: return r.reference();
    case Operands::ref_sleb: r.reference(); r.sleb(); return 0;
    case Operands::uleb_block: r.skip(r.uleb()); return 0;
    case Operands::uleb_u1_block: r.uleb(); r.skip(r.fixed(1)); return 0;
    case Operands::u1_uleb: r.fixed(1); r.uleb(); return 0;
    case Operands::addr_index: return r.indexed_address(r.uleb());
  }
  return 0;
}

}  // namespace zv::op
