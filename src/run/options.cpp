#include "run/options.h"

#include <cstdlib>

#include "base/error.h"

namespace zv {

int32_t parse_number(const std::string& token) {
  size_t i = 0;
  while (i < token.size() && (token[i] == ' ' || (token[i] >= '\t' && token[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) neg = token[i++] == '-';
  int64_t v = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    v = v * 10 + (token[i] - '0');
    // The cap keeps the next multiplication far inside 64 bits. Any larger number ends as
    // 0xFFFFFFFF, which returns -1, or 1 with a minus sign.
    if (v > 0xFFFFFFFFll) v = 0xFFFFFFFFll;  // keep it bounded; only the low 32 bits count
  }
  uint32_t u = static_cast<uint32_t>(v);
  // Negating as unsigned avoids signed overflow: "-2147483648" comes out as the lowest int32_t.
  return static_cast<int32_t>(neg ? 0u - u : u);
}

// Quotes switch grouping on and off and are not kept, even inside a token: "a b"c becomes the
// single token a bc, and an empty pair adds none. A token is stored only when a blank follows it,
// which is why the caller ends each argument with a newline.
std::vector<std::string> read_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string cur;
  bool quoted = false;
  // Unsigned, so that bytes from 0x80 up count as text and not as blanks.
  for (unsigned char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c <= 0x20) {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  // The token under construction at the end of the file is dropped.
  return tokens;
}

namespace {

// The whole token has to match, so "-os" is not taken for "-o" and the order of the tests below
// does not matter.
bool is(const std::string& token, const char* name) { return compare_nocase(token.c_str(), name) == 0; }

// What a token names: a quoted stretch may hold a NUL, and a name ends at its
// first one, as a C string does.
std::string name_of(const std::string& token) { return std::string(token.c_str()); }

}  // namespace

void apply_option_tokens(Options& opt, const std::vector<std::string>& tokens,
                         const std::function<void(int32_t)>& open_ring) {
  size_t i = 0;
  // An option's argument is the next token; the file ending first is an option error.
  // The limits of 255 count every byte of a token, a NUL and what follows
  // it included; those of names count the name.
  auto argument = [&]() -> const std::string& {
    if (i + 1 >= tokens.size()) error_exit(err::option, "no argument");
    const std::string& a = tokens[++i];
    if (a.size() > 255) error_exit(err::option, "argument too long");
    return a;
  };
  for (; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // Tokens, and so the input name, hold at most 255 characters.
    if (t.size() > 255) error_exit(err::option, "token too long");
    if (is(t, "-o")) {
      opt.output = name_of(argument());
      opt.has_output = true;
    } else if (is(t, "-s")) opt.listing = true;
    else if (is(t, "-b")) opt.b = true;
    else if (is(t, "-ob")) opt.ob = true;
    else if (is(t, "-os")) { opt.os = true; opt.ob = false; }
    else if (is(t, "-objp")) opt.objp = true;
    else if (is(t, "-a")) opt.a = true;
    else if (is(t, "-label")) opt.label = true;
    else if (is(t, "-labelall")) { opt.label = true; opt.labelall = true; }
    else if (is(t, "-symtab")) opt.symtab = true;
    else if (is(t, "-nosetpc")) opt.nosetpc = true;
    else if (is(t, "-setver")) opt.setver = parse_number(argument());
    else if (is(t, "-setarmver")) { opt.setarmver = true; opt.armver = parse_number(argument()); }
    else if (is(t, "-g")) {
      const std::string name = name_of(argument());
      if (!name.empty() && name[0] == '-') error_exit(err::option, "module name begins with a dash");
      if (name.size() > 63) error_exit(err::option, "module name too long");
      opt.modules.push_back(ModuleEntry{name, false});
    }
    else if (is(t, "-v")) opt.v = true;
    else if (is(t, "-op")) opt.op = true;
    else if (is(t, "-ex")) opt.ex = true;
    else if (is(t, "-lineonly")) opt.lineonly = true;
    else if (is(t, "-fullpath")) opt.fullpath = true;
    else if (is(t, "-noline")) opt.noline = true;
    else if (is(t, "-addline")) opt.addline = true;
    else if (is(t, "-scope")) opt.scope = true;
    else if (is(t, "-dupline")) opt.dupline = true;
    else if (is(t, "-bin")) opt.bin = true;
    else if (is(t, "-dwarf5")) opt.dwarf5 = true;
    else if (is(t, "-db")) {
      int32_t n = parse_number(argument());
      // The ring arithmetic needs a size of at least 1.
      if (n < 1) error_exit(err::option, "ring size below 1");
      opt.db = n;
      if (open_ring) open_ring(n);
    }
    else if (is(t, "-ex48")) { opt.fullpath = opt.scope = opt.addline = opt.label = true; }
    else if (is(t, "-k")) opt.k = 1;
    else if (is(t, "-k2")) opt.k = 2;
    else if (is(t, "-ref")) opt.ref = true;
    else if (is(t, "-ref-")) opt.ref = false;
    else if (is(t, "-gnu")) opt.gnu = true;
    else if (!t.empty() && t[0] == '-') error_exit(err::option, "unknown option");
    else opt.input = name_of(t);
  }
  // A last input token whose name is empty leaves no input name either.
  if (opt.input.empty()) error_exit(err::option, "no input name");
}

std::string default_output_name(const std::string& input) {
  std::string out = input;
  size_t dot = out.rfind('.');
  // A dot with a separator after it belongs to a directory: "my.dir/prog" becomes
  // "my.dir/prog.kfo", while "my.dir/prog.elf" has its extension replaced.
  if (dot == std::string::npos || out.find_first_of("\\/", dot) != std::string::npos) {
    out += ".kfo";
  } else {
    out.replace(dot, std::string::npos, ".kfo");
  }
  return out;
}

}  // namespace zv
