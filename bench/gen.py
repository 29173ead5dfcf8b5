#!/usr/bin/env python3
"""Writes the deterministic C++ and C sources of one benchmark input.

Every choice comes from a random.Random seeded with the size name and the
unit number, so the same size always gives byte-identical sources. Each unit
carries its own structures (bit fields, nested and array members, unions,
pointers), enumerations, template instantiations, inline functions,
functions with parameters, locals and nested blocks, and globals; some C++
units also use std::vector, std::map and std::string. A Makefile next to the
sources compiles and links them.

usage: gen.py SIZE OUTDIR
"""
import os
import random
import sys

# C++ units, C units per size. The large size lands at about 32 MB of
# ".debug_info" with the Debian 12 cross compiler.
SIZES = {
    "small": (40, 15),
    "medium": (200, 75),
    "large": (600, 230),
}

GENERATOR_VERSION = 1

INT_TYPES_CXX = ["int", "unsigned int", "short", "unsigned short", "signed char",
                 "unsigned char", "long", "unsigned long", "long long",
                 "unsigned long long", "int32_t", "uint16_t", "uint8_t", "bool", "char"]
INT_TYPES_C = ["int", "unsigned int", "short", "unsigned short", "signed char",
               "unsigned char", "long", "unsigned long", "long long",
               "unsigned long long", "int32_t", "uint16_t", "uint8_t", "char"]
FLOAT_TYPES = ["float", "double"]
BITFIELD_BASES = ["unsigned int", "int", "unsigned short", "unsigned char"]

COMMON_H = """\
// Shared by every C++ unit of the benchmark input.
#ifndef BENCH_COMMON_H
#define BENCH_COMMON_H
#include <stdint.h>

namespace bench {

enum class Level : uint8_t { off, low, mid, high, max };

template <typename T, int N>
struct Ring {
  T items[N];
  unsigned head : 8;
  unsigned tail : 8;
  unsigned count : 16;
  void push(const T& v) {
    items[head % N] = v;
    head = (head + 1) % N;
    if (count < N) ++count;
  }
  T pop() {
    T v = items[tail % N];
    tail = (tail + 1) % N;
    if (count) --count;
    return v;
  }
  bool empty() const { return count == 0; }
};

template <typename K, typename V>
struct Pair {
  K key;
  V value;
  bool matches(const K& k) const { return key == k; }
};

template <typename T>
struct Stats {
  T low;
  T high;
  unsigned samples;
  Level level;
  void add(T v) {
    if (samples == 0 || v < low) low = v;
    if (samples == 0 || v > high) high = v;
    ++samples;
  }
  T span() const { return high - low; }
};

template <typename T>
inline T clamp_to(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

template <typename T>
inline T rotate_mix(T a, T b) {
  T r = a ^ (b << 3);
  return r + (a >> 1);
}

struct Base {
  int id;
  Level level;
  virtual int run(int x) = 0;
  virtual ~Base() {}
};

extern volatile int sink;

}  // namespace bench
#endif
"""

C_COMMON_H = """\
/* Shared by every C unit of the benchmark input. */
#ifndef BENCH_C_COMMON_H
#define BENCH_C_COMMON_H
#include <stdint.h>

typedef enum { st_idle, st_busy, st_error = 7, st_done = 0x40 } bench_state;

typedef struct bench_link {
  struct bench_link *next;
  struct bench_link *prev;
  uint32_t tag : 12;
  uint32_t kind : 4;
  uint32_t live : 1;
} bench_link;

extern volatile int bench_c_sink;

static inline int bench_c_mix(int a, int b) { return (a * 31) ^ (b >> 2); }
#endif
"""


class Unit:
    """The generator of one source file."""

    def __init__(self, rng, index, cxx):
        self.rng = rng
        self.i = index
        self.cxx = cxx
        self.out = []
        self.structs = []  # (name, [int field names], [bit field names])
        self.enums = []    # (name, [enumerator names])
        self.inlines = []  # names of inline int(int, int) functions
        self.functions = []  # (name, struct name, mode enumeration or None)
        self.array_globals = set()

    def w(self, line=""):
        self.out.append(line)

    def int_types(self):
        return INT_TYPES_CXX if self.cxx else INT_TYPES_C

    # --- types ----------------------------------------------------------
    def enum(self, k):
        r = self.rng
        name = "Mode%d_%d" % (self.i, k)
        count = r.randint(3, 12)
        names = ["%s_%s" % (name, chr(ord("a") + n)) for n in range(count)]
        value = r.randint(-3, 5)
        parts = []
        for n in names:
            if r.random() < 0.3:
                value += r.randint(2, 100)
                parts.append("%s = %d" % (n, value))
            else:
                parts.append(n)
            value += 1
        if self.cxx:
            self.w("enum %s { %s };" % (name, ", ".join(parts)))
        else:
            self.w("typedef enum { %s } %s;" % (", ".join(parts), name))
        self.enums.append((name, names))

    def struct(self, k):
        r = self.rng
        name = "S%d_%d" % (self.i, k)
        ints = ["v0", "v1"]
        bits = []
        lines = ["  int v0;", "  unsigned int v1;"]
        nbits = 0
        for f in range(r.randint(3, 14)):
            c = r.random()
            fname = "f%d" % f
            if c < 0.25:
                # A run of bit fields that fits one 32-bit word.
                base = r.choice(BITFIELD_BASES)
                room = {"unsigned int": 32, "int": 32, "unsigned short": 16, "unsigned char": 8}[base]
                used = 0
                for b in range(r.randint(2, 6)):
                    width = r.randint(1, 7)
                    if used + width > room:
                        break
                    used += width
                    bname = "%s_b%d" % (fname, b)
                    lines.append("  %s %s : %d;" % (base, bname, width))
                    bits.append(bname)
                    nbits += 1
            elif c < 0.45:
                t = r.choice(self.int_types())
                lines.append("  %s %s;" % (t, fname))
                if t not in ("bool",):
                    ints.append(fname)
            elif c < 0.52:
                lines.append("  %s %s;" % (r.choice(FLOAT_TYPES), fname))
            elif c < 0.60:
                lines.append("  %s %s[%d];" % (r.choice(self.int_types()), fname, r.randint(2, 24)))
            elif c < 0.66:
                lines.append("  char %s[%d];" % (fname, r.choice([8, 16, 32])))
            elif c < 0.74 and self.structs:
                other = r.choice(self.structs)[0]
                lines.append("  %s%s *%s;" % ("" if self.cxx else "struct ", other, fname))
            elif c < 0.80 and self.structs:
                other = r.choice(self.structs)[0]
                lines.append("  %s%s %s;" % ("" if self.cxx else "struct ", other, fname))
            elif c < 0.86 and self.enums:
                lines.append("  %s %s;" % (r.choice(self.enums)[0], fname))
            elif c < 0.92:
                # A nested union of a word and its bytes.
                lines.append("  union { uint32_t word; uint8_t bytes[4]; struct { uint16_t lo, hi; } half; } %s;" % fname)
            elif self.cxx and c < 0.96:
                t = r.choice(["int", "short", "unsigned char"])
                lines.append("  bench::Ring<%s, %d> %s;" % (t, r.choice([2, 4, 8]), fname))
            else:
                lines.append("  %s (*%s)(int, int);" % ("int", fname))
        if not bits:
            lines.append("  unsigned int flag : 1;")
            bits.append("flag")
        if self.cxx:
            self.w("struct %s {" % name)
            for line in lines:
                self.w(line)
            self.w("  int total() const { return v0 + (int)v1; }")
            if r.random() < 0.5:
                self.w("  void bump(int d) { v0 += d; v1 ^= (unsigned)d; }")
            if r.random() < 0.3:
                self.w("  static int instances;")
                self.w("};")
                self.w("int %s::instances = %d;" % (name, r.randint(0, 9)))
            else:
                self.w("};")
        else:
            self.w("struct %s {" % name)
            for line in lines:
                self.w(line)
            self.w("};")
            if r.random() < 0.5:
                self.w("typedef struct %s %s_t;" % (name, name))
        self.structs.append((name, ints, bits))

    def stype(self, s):
        return s if self.cxx else "struct " + s

    # --- functions ------------------------------------------------------
    def inline(self, k):
        r = self.rng
        name = "mix%d_%d" % (self.i, k)
        op = r.choice(["a * %d + b" % r.randint(2, 9), "(a ^ b) + %d" % r.randint(1, 99),
                       "(a << %d) - b" % r.randint(1, 5), "a > b ? a - b : b - a + %d" % r.randint(0, 7)])
        self.w("static inline int %s(int a, int b) {" % name)
        self.w("  int t = %s;" % op)
        self.w("  return t;")
        self.w("}")
        self.inlines.append(name)

    def statement(self, depth, ints, bits, vars_):
        """One statement of a function body, with nested blocks up to depth 3."""
        r = self.rng
        c = r.random()
        ind = "  " * (depth + 1)
        var = r.choice(vars_)
        if depth < 3 and c < 0.25:
            n = "i%d" % depth
            self.w("%sfor (int %s = 0; %s < (int)(y & %d); ++%s) {" % (ind, n, n, r.choice([3, 7, 15]), n))
            local = "t%d_%d" % (depth, r.randint(0, 99))
            self.w("%s  int %s = p->%s * %s + tag[%s & 3];" % (ind, local, r.choice(ints), n, n))
            for _ in range(r.randint(1, 3)):
                self.statement(depth + 1, ints, bits, vars_ + [local, n])
            self.w("%s}" % ind)
        elif depth < 3 and c < 0.45:
            self.w("%sif (%s & %d) {" % (ind, var, r.randint(1, 31)))
            local = "s%d_%d" % (depth, r.randint(0, 99))
            self.w("%s  short %s = (short)(%s >> %d);" % (ind, local, var, r.randint(1, 4)))
            for _ in range(r.randint(1, 2)):
                self.statement(depth + 1, ints, bits, vars_ + [local])
            self.w("%s} else {" % ind)
            local = "w%d_%d" % (depth, r.randint(0, 99))
            self.w("%s  long long %s = (long long)%s * p->v1;" % (ind, local, var))
            self.w("%s  acc ^= (int)(%s >> %d);" % (ind, local, r.randint(1, 9)))
            self.w("%s}" % ind)
        elif depth < 3 and c < 0.55:
            local = "b%d_%d" % (depth, r.randint(0, 99))
            self.w("%s{" % ind)
            self.w("%s  unsigned char %s = (unsigned char)%s;" % (ind, local, var))
            self.w("%s  p->%s = %s;" % (ind, r.choice(bits), local))
            self.w("%s  acc += %s;" % (ind, local))
            self.w("%s}" % ind)
        elif c < 0.70 and self.inlines:
            self.w("%sacc += %s(%s, acc);" % (ind, r.choice(self.inlines), var))
        elif c < 0.80:
            self.w("%sp->%s += (%s)%s;" % (ind, r.choice(ints), "int", var))
        elif c < 0.88 and self.cxx:
            self.w("%sacc = bench::clamp_to<int>(acc + %s, -%d, %d);" % (ind, var, r.randint(100, 9999), r.randint(100, 9999)))
        elif c < 0.94 and self.cxx:
            self.w("%sacc += p->total();" % ind)
        else:
            self.w("%sacc += %s %s %d;" % (ind, var, r.choice(["*", "+", "-", "^", "|"]), r.randint(1, 1000)))

    def function(self, k):
        r = self.rng
        sname, ints, bits = r.choice(self.structs)
        name = "fn%d_%d" % (self.i, k)
        extra = ""
        ename = None
        if r.random() < 0.5 and self.enums:
            ename = r.choice(self.enums)[0]
            extra = ", %s mode" % ename
        self.w("int %s(%s *p, int x, unsigned y, const char *tag%s) {" % (name, self.stype(sname), extra))
        self.w("  int acc = x;")
        vars_ = ["acc", "x", "(int)y"]
        if extra:
            self.w("  acc += (int)mode;")
        for _ in range(r.randint(2, 7)):
            self.statement(1, ints, bits, vars_)
        if self.cxx:
            self.w("  bench::sink = acc;")
        else:
            self.w("  bench_c_sink = acc;")
        self.w("  return acc;")
        self.w("}")
        self.functions.append((name, sname, ename))

    # --- units ----------------------------------------------------------
    def globals(self):
        r = self.rng
        for n, (sname, _, _) in enumerate(self.structs):
            q = "static " if r.random() < 0.3 else ""
            arr = ""
            if r.random() < 0.25:
                arr = "[%d]" % r.randint(2, 8)
                self.array_globals.add("g_%s" % sname.lower())
            self.w("%s%s g_%s%s;" % (q, self.stype(sname), sname.lower(), arr))
        for ename, names in self.enums:
            self.w("%s g_%s = %s;" % (ename, ename.lower(), r.choice(names)))
        self.w("const int table%d[%d] = { %s };" % (self.i, 16, ", ".join(str(r.randint(-999, 999)) for _ in range(16))))
        self.w("const char *const names%d[] = { %s };" % (self.i, ", ".join('"n%d_%d"' % (self.i, n) for n in range(r.randint(2, 6)))))

    def entry_calls(self):
        """The calls of the unit's entry function: one for every function."""
        r = self.rng
        for name, sname, mode_enum in self.functions:
            g = "g_%s" % sname.lower()
            ref = g + "[0]" if g in self.array_globals else g
            mode = ", (%s)%d" % (mode_enum, r.randint(0, 2)) if mode_enum else ""
            self.w("  acc += %s(&%s, acc, %du, names%d[0]%s);" % (name, ref, r.randint(1, 40), self.i, mode))

    def cxx_unit(self):
        r = self.rng
        containers = r.random() < 0.35
        self.w("// Generated benchmark input, unit %d." % self.i)
        if containers:
            self.w("#include <map>")
            self.w("#include <string>")
            self.w("#include <vector>")
        self.w('#include "bench_common.h"')
        self.w()
        self.w("namespace bu%d {" % self.i)
        for k in range(r.randint(2, 6)):
            self.enum(k)
        for k in range(r.randint(8, 22)):
            self.struct(k)
        tname = "Table%d" % self.i
        self.w("template <int N> struct %s { int data[N]; unsigned used : 6; int sum() const { int s = 0; for (int i = 0; i < N; ++i) s += data[i]; return s; } };" % tname)
        sizes = sorted(r.sample(range(2, 40), 3))
        for n in sizes:
            self.w("%s<%d> g_table_%d;" % (tname, n, n))
        rings = [(r.choice(self.structs)[0], r.choice([2, 4, 8])) for _ in range(r.randint(1, 3))]
        for n, (sname, size) in enumerate(rings):
            self.w("bench::Ring<%s, %d> g_ring%d;" % (sname, size, n))
        stat_types = r.sample(["int", "short", "double", "float", "unsigned char", "long long"], 3)
        for t in stat_types:
            self.w("bench::Stats<%s> g_stats_%s;" % (t, t.replace(" ", "_")))
        pair = r.choice(self.structs)[0]
        self.w("bench::Pair<int, %s> g_pair;" % pair)
        self.w("bench::Pair<bench::Level, unsigned> g_level_pair;")
        for k in range(r.randint(2, 6)):
            self.inline(k)
        self.globals()
        # A derived class with a virtual function.
        impl_state = r.choice(self.structs)[0]
        self.w("struct Impl%d : bench::Base {" % self.i)
        self.w("  %s state;" % impl_state)
        self.w("  int run(int x) override { state.v0 += x; return state.total() + id; }")
        self.w("};")
        self.w("Impl%d g_impl;" % self.i)
        if containers:
            vs = r.choice(self.structs)[0]
            self.w("std::vector<%s> g_vec;" % vs)
            self.w("std::vector<int> g_ints;")
            self.w("std::map<int, std::string> g_names;")
            self.w('std::string g_label = "unit%d";' % self.i)
        for k in range(r.randint(6, 16)):
            self.function(k)
        self.w("int unit_entry(int seed) {")
        self.w("  int acc = seed;")
        self.entry_calls()
        for n, (sname, size) in enumerate(rings):
            self.w("  g_ring%d.push(g_ring%d.pop());" % (n, n))
            self.w("  acc += g_ring%d.empty() ? 1 : 0;" % n)
        for t in stat_types:
            self.w("  g_stats_%s.add((%s)acc);" % (t.replace(" ", "_"), t))
            self.w("  acc += (int)g_stats_%s.span();" % t.replace(" ", "_"))
        for n in sizes:
            self.w("  acc += g_table_%d.sum();" % n)
        self.w("  acc += g_pair.matches(acc) ? 3 : 0;")
        self.w("  acc += bench::rotate_mix<int>(acc, %d);" % r.randint(1, 99))
        self.w("  acc += bench::rotate_mix<unsigned short>((unsigned short)acc, %d);" % r.randint(1, 99))
        self.w("  bench::Base *b = &g_impl;")
        self.w("  acc += b->run(acc);")
        if containers:
            self.w("  g_vec.resize((seed & 3) + 1);")
            self.w("  g_vec[0].v0 = acc;")
            self.w("  g_ints.push_back(acc);")
            self.w("  g_names[acc & 15] = g_label + std::to_string(acc);")
            self.w("  for (const auto &kv : g_names) acc += kv.first + (int)kv.second.size();")
            self.w("  acc += (int)g_ints.size();")
        self.w("  return acc;")
        self.w("}")
        self.w()
        self.w("}  // namespace bu%d" % self.i)

    def c_unit(self):
        r = self.rng
        self.w("/* Generated benchmark input, C unit %d. */" % self.i)
        self.w('#include "bench_c_common.h"')
        self.w()
        for k in range(r.randint(2, 6)):
            self.enum(k)
        for k in range(r.randint(8, 22)):
            self.struct(k)
        for k in range(r.randint(2, 6)):
            self.inline(k)
        self.globals()
        self.w("bench_link link%d[%d];" % (self.i, r.randint(2, 9)))
        self.w("bench_state state%d = st_busy;" % self.i)
        for k in range(r.randint(6, 16)):
            self.function(k)
        self.w("int c%d_entry(int seed) {" % self.i)
        self.w("  int acc = seed;")
        self.entry_calls()
        self.w("  link%d[0].next = &link%d[1];" % (self.i, self.i))
        self.w("  link%d[1].tag = (uint32_t)acc;" % self.i)
        self.w("  acc += bench_c_mix(acc, (int)state%d);" % self.i)
        self.w("  return acc;")
        self.w("}")


def write_if_changed(path, text):
    # Unchanged files keep their time stamps, so make rebuilds nothing.
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SIZES:
        sys.exit("usage: gen.py {%s} OUTDIR" % "|".join(SIZES))
    size, outdir = sys.argv[1], sys.argv[2]
    ncxx, nc = SIZES[size]
    os.makedirs(outdir, exist_ok=True)
    write_if_changed(os.path.join(outdir, "bench_common.h"), COMMON_H)
    write_if_changed(os.path.join(outdir, "bench_c_common.h"), C_COMMON_H)
    objects = []
    for i in range(ncxx):
        u = Unit(random.Random("%s/cxx/%d" % (size, i)), i, True)
        u.cxx_unit()
        write_if_changed(os.path.join(outdir, "u%d.cpp" % i), "\n".join(u.out) + "\n")
        objects.append("u%d.o" % i)
    for i in range(nc):
        u = Unit(random.Random("%s/c/%d" % (size, i)), i, False)
        u.c_unit()
        write_if_changed(os.path.join(outdir, "c%d.c" % i), "\n".join(u.out) + "\n")
        objects.append("c%d.o" % i)
    main_lines = ["// Generated benchmark input: calls every unit.",
                  '#include "bench_common.h"',
                  "namespace bench { volatile int sink; }",
                  'extern "C" volatile int bench_c_sink;',
                  "volatile int bench_c_sink;"]
    for i in range(ncxx):
        main_lines.append("namespace bu%d { int unit_entry(int); }" % i)
    for i in range(nc):
        main_lines.append('extern "C" int c%d_entry(int);' % i)
    main_lines.append("int main(int argc, char **) {")
    main_lines.append("  int acc = argc;")
    for i in range(ncxx):
        main_lines.append("  acc += bu%d::unit_entry(acc);" % i)
    for i in range(nc):
        main_lines.append("  acc += c%d_entry(acc);" % i)
    main_lines.append("  return acc & 0x7f;")
    main_lines.append("}")
    write_if_changed(os.path.join(outdir, "main.cpp"), "\n".join(main_lines) + "\n")
    objects.append("main.o")
    makefile = """\
# Generated: compiles and links the benchmark input.
CXX = arm-linux-gnueabi-g++
CC = arm-linux-gnueabi-gcc
FLAGS = -O1 -gdwarf-3 -gstrict-dwarf -fdebug-prefix-map=$(CURDIR)=/bench
CXXFLAGS = $(FLAGS) -std=c++17
CFLAGS = $(FLAGS) -std=c11
OBJECTS = %s

input.elf: $(OBJECTS)
\t$(CXX) -static -o $@ $(OBJECTS)

%%.o: %%.cpp bench_common.h
\t$(CXX) $(CXXFLAGS) -c $< -o $@

%%.o: %%.c bench_c_common.h
\t$(CC) $(CFLAGS) -c $< -o $@
""" % " ".join(objects)
    write_if_changed(os.path.join(outdir, "Makefile"), makefile)


if __name__ == "__main__":
    main()
