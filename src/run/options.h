#pragma once
// The option settings of one run, as the command line and option files set them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "dwarf/options.h"

namespace zv {

struct Options {
  bool listing = false;   // -s
  bool b = false;         // -b: no memory images
  bool ob = true;         // -ob: images from the program headers
  bool os = false;        // -os: images from the section headers
  bool objp = false;      // -objp: physical addresses
  bool a = false;         // -a: ADDRFLAG records
  bool label = false;     // -label
  bool labelall = false;  // -labelall
  bool symtab = false;    // -symtab
  bool nosetpc = false;   // -nosetpc
  bool v = false;         // -v
  bool op = false;        // -op
  bool ex = false;        // -ex (a compile unit may switch on the reader's copy)
  bool lineonly = false;  // -lineonly
  bool fullpath = false;  // -fullpath
  bool noline = false;    // -noline
  bool addline = false;   // -addline
  bool scope = false;     // -scope
  bool dupline = false;   // -dupline
  bool bin = false;       // -bin
  bool dwarf5 = false;    // -dwarf5: modern mode, DWARF 4 and 5 and the GNU/clang extensions
  bool gnu = false;       // -gnu: accepted, no effect
  bool ref = true;        // -ref: accepted, no effect
  int k = 0;              // -k / -k2: accepted, no effect
  int32_t setver = -1;    // -setver; -1: not set
  bool setarmver = false; // -setarmver given
  int32_t armver = 0;     // its number
  int db = 0;             // -db ring size; 0: off
  std::vector<ModuleEntry> modules;  // -g
  std::string input;
  std::string output;
  bool has_output = false;
};

// Signed decimal as the options read it: blanks, a sign, digits; 0 without digits.
int32_t parse_number(const std::string& token);

// Applies the tokens of a switch file to the options, in order (error 11 on a
// bad one); a name taken from a token ends at its first NUL. open_ring, when
// given, is called at each "-db" with its size, so that the ring exists from
// that token on.
void apply_option_tokens(Options& opt, const std::vector<std::string>& tokens,
                         const std::function<void(int32_t)>& open_ring = {});

// Splits switch-file text into its tokens (blank-separated, double quotes group).
std::vector<std::string> read_tokens(const std::string& text);

// The default output name: the input name with ".kfo" in place of its extension.
std::string default_output_name(const std::string& input);

}  // namespace zv
