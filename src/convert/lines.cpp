#include "convert/lines.h"

#include <array>
#include <string_view>

#include "dwarf/loclist.h"
#include "dwarf/state.h"
#include "base/console.h"
#include "base/error.h"
#include "object/writer.h"

namespace zv {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_absolute(const std::string& name) {
  if (!name.empty() && name[0] == '/') return true;
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') return true;
  return name.size() >= 3 && name[1] == ':' && is_separator(name[2]);
}

// Whether the text at p, n characters long, is a whole path component.
bool whole_component(const std::string& path, size_t p, size_t n) {
  bool starts = p == 0 || is_separator(path[p - 1]);
  bool ends = p + n == path.size() || is_separator(path[p + n]);
  return starts && ends;
}

// Finds the first ".." component at or after from.
size_t find_dotdot(const std::string& path, size_t from) {
  for (size_t p = path.find("..", from); p != std::string::npos; p = path.find("..", p + 1))
    if (whole_component(path, p, 2)) return p;
  return std::string::npos;
}

// Finds the first "." component at or after from that a separator follows.
size_t find_dot(const std::string& path, size_t from) {
  for (size_t p = path.find('.', from); p != std::string::npos; p = path.find('.', p + 1))
    if (whole_component(path, p, 1) && p + 1 < path.size()) return p;
  return std::string::npos;
}

// a/b/../c becomes a/c; the scan goes on from the removed separator and ends at
// a ".." with nothing left to remove in front of it (a/../c stays). Each
// removal moves the rest of the path: that is the work counted.
void remove_dotdot(std::string& path, Input& in) {
  size_t from = 0;
  for (;;) {
    size_t p = find_dotdot(path, from);
    if (p == std::string::npos || p < 2) return;
    size_t s = path.find_last_of("/\\", p - 2);
    if (s == std::string::npos) return;
    in.charge(path.size() - s);
    path.erase(s, p + 2 - s);
    from = s;
  }
}

// a/./b becomes a/b; a "." at the very start stays.
void remove_dot(std::string& path, Input& in) {
  size_t from = 0;
  for (;;) {
    size_t p = find_dot(path, from);
    if (p == std::string::npos || p == 0) return;
    in.charge(path.size() - p + 1);
    path.erase(p - 1, 2);
    from = p - 1;
  }
}

// GNU include directories made absolute for "-fullpath".
std::string absolute_include_dir(const std::string& dir, const std::string& comp_dir) {
  // Without a compilation directory there is nothing to anchor a relative
  // directory to; it stays relative rather than being put under the root.
  if (dir.empty() || dir[0] == '/' || comp_dir.empty()) return dir;
  if (dir == "..") {
    size_t s = comp_dir.rfind('/');
    if (s == std::string::npos) return comp_dir + "/..";
    return s == 0 ? std::string("/") : comp_dir.substr(0, s);
  }
  if (dir == ".") return comp_dir;
  if (dir.size() >= 2 && dir[1] == ':') return dir;
  return comp_dir + "/" + dir;
}

}  // namespace

void file_table_add(Input& in, FileTable& t, const char* name_text, const char* directory_text) {
  std::string name = name_text;
  std::string dir = directory_text;
  std::string path;
  if (!dir.empty() && !is_absolute(name)) {
    path = dir;
    if (!is_separator(dir.back()) && (name.empty() || name[0] != '\\'))
      path.push_back(dir.find('/') != std::string::npos ? '/' : '\\');
    path += name;
  } else {
    path = name;
  }
  // Every file of a program may name one long directory.
  in.charge(path.size());
  remove_dotdot(path, in);
  remove_dot(path, in);
  t.positions.push_back(static_cast<uint32_t>(t.pool.size()));
  t.pool += path;
  t.pool.push_back('\0');
}

std::string file_table_name(Input& in, Console& console, const FileTable& t, uint32_t n, bool fullpath) {
  if (n == 0) n = 1;
  if (n > t.count()) {
    console.raw_printf("\nfilename number error. ([file]:%d [buf_ct]:%d) \n", static_cast<int>(n),
                       static_cast<int>(t.count()));
    error_exit(err::undefined_symbol);
  }
  uint32_t at = t.positions[n - 1];
  if (at >= t.pool.size()) {
    console.raw_printf("\nfilename string length error. ([file]:%d [buf[f-1]]:%d [strbuf_ct]:%d) \n",
                       static_cast<int>(n), static_cast<int>(at), static_cast<int>(t.pool.size()));
    error_exit(err::undefined_symbol);
  }
  // Cut in place: only the name is copied.
  std::string_view path(t.pool.c_str() + at);
  // Asked for at every run of lines and every function.
  in.charge(path.size());
  if (!fullpath) {
    size_t s = path.rfind('\\');
    if (s == std::string_view::npos) s = path.rfind('/');
    if (s != std::string_view::npos) path.remove_prefix(s + 1);
  }
  // A record holds 255 characters; the end of a path names the file.
  if (path.size() > 255) path.remove_prefix(path.size() - 255);
  return std::string(path);
}

namespace {

// One line-number program: its header values and the state machine.
class LineProgram {
 public:
  LineProgram(const LineContext& x, SectionCursor& c, bool fullpath)
      : x_(x), c_(c), fullpath_(fullpath), noline_(x.noline) {}

  void read(const std::string& comp_dir);

 private:
  void read_header(const std::string& comp_dir, uint64_t header_end);
  void run_program(uint64_t program_end);
  void extended_opcode();
  void emit_row();
  [[noreturn]] void undefined_lns(uint8_t op) {
    x_.console.printf("\nundefined LNS'0x%08X' in line information.\n", static_cast<unsigned>(op));
    error_exit(err::undefined_symbol);
  }
  uint8_t line_range() const {
    // Special opcodes divide by it; 0 makes them meaningless.
    if (line_range_ == 0) error_exit(err::format);
    return line_range_;
  }
  // Moves on by n operations. With one operation per instruction (every
  // target but a VLIW one) op_index stays 0 and the address moves by n
  // instructions; otherwise as DWARF 4 defines it.
  void advance(uint64_t n) {
    if (max_ops_ == 1) {
      address_ += static_cast<uint32_t>(n * min_inst_);
      return;
    }
    if (max_ops_ == 0) error_exit(err::format);  // as with line_range: meaningless
    const uint64_t ops = op_index_ + n;
    address_ += static_cast<uint32_t>(ops / max_ops_ * min_inst_);
    op_index_ = static_cast<uint32_t>(ops % max_ops_);
  }
  void new_run(uint32_t file) {
    std::string name = file_table_name(x_.in, x_.console, x_.files, file, fullpath_);
    if (!noline_) {
      x_.writer.write_endline(0);
      x_.writer.write_file(name);
    }
  }

  const LineContext& x_;
  SectionCursor& c_;
  bool fullpath_;
  bool noline_;

  uint16_t version_ = 0;
  uint8_t min_inst_ = 1;
  uint8_t max_ops_ = 1;  // maximum_operations_per_instruction, from DWARF 4 on
  int8_t line_base_ = 0;
  uint8_t line_range_ = 0;
  uint8_t opcode_base_ = 0;
  // standard_opcode_lengths, by opcode; read in modern mode only.
  std::array<uint8_t, 256> opcode_lengths_{};

  uint32_t address_ = 0;
  uint32_t op_index_ = 0;
  uint32_t line_ = 1;
  uint32_t file_ = 1;
  bool has_last_ = false;
  uint32_t last_ = 0;
  bool sequence_ended_ = false;
};

void LineProgram::read(const std::string& comp_dir) {
  uint32_t unit_length = c_.u32();
  c_.narrow(unit_length);
  const uint64_t program_end = c_.end();
  version_ = c_.u16();
  uint32_t header_length = c_.u32();
  c_.narrow(header_length);
  const uint64_t header_end = c_.end();
  read_header(comp_dir, header_end);
  c_.restore_end(program_end);
  c_.seek(header_end);

  if (x_.files.count() == 0) return;  // no record at all for this program
  if (!noline_) x_.writer.write_file(file_table_name(x_.in, x_.console, x_.files, 1, fullpath_));
  run_program(program_end);
  if (!noline_) x_.writer.write_endline(0);
}

void LineProgram::read_header(const std::string& comp_dir, uint64_t header_end) {
  min_inst_ = c_.u8();
  if (x_.modern && version_ == 4) max_ops_ = c_.u8();
  c_.u8();  // default_is_stmt
  line_base_ = static_cast<int8_t>(c_.u8());
  line_range_ = c_.u8();
  opcode_base_ = c_.u8();
  if (x_.modern) {
    // They give the operands of the opcodes that modern mode passes over.
    for (unsigned op = 1; op < opcode_base_; ++op) opcode_lengths_[op] = c_.u8();
  } else if (opcode_base_ > 1) {
    c_.skip(opcode_base_ - 1u);  // standard_opcode_lengths
  }

  const bool gnu_fullpath = x_.compiler.id == 11 && fullpath_;
  std::vector<std::string> dirs;
  for (;;) {
    std::string d = c_.string();
    if (d.empty()) break;
    dirs.push_back(gnu_fullpath ? absolute_include_dir(d, comp_dir) : d);
  }

  // The list ends with an empty name, or where the header ends.
  while (c_.pos() < header_end) {
    std::string name = c_.string();
    if (name.empty() || c_.pos() == header_end) break;
    uint32_t d = c_.uleb();
    c_.uleb();  // modification time
    c_.uleb();  // length
    const std::string& dir = d >= 1 && d <= dirs.size() ? dirs[d - 1] : comp_dir;
    file_table_add(x_.in, x_.files, name.c_str(), dir.c_str());
  }
}

void LineProgram::run_program(uint64_t program_end) {
  while (c_.pos() < program_end) {
    uint8_t op = c_.u8();
    if (op >= opcode_base_) {
      unsigned a = static_cast<uint8_t>(op - opcode_base_);
      advance(a / line_range());
      line_ += static_cast<uint32_t>(line_base_ + static_cast<int>(a % line_range()));
      emit_row();
      continue;
    }
    switch (op) {
      case 0:
        extended_opcode();
        break;
      case 1:  // DW_LNS_copy
        emit_row();
        break;
      case 2:  // DW_LNS_advance_pc
        advance(c_.uleb());
        break;
      case 3:  // DW_LNS_advance_line
        line_ += static_cast<uint32_t>(c_.sleb());
        break;
      case 4:  // DW_LNS_set_file
        file_ = c_.uleb();
        new_run(file_);
        break;
      case 5:  // DW_LNS_set_column
        c_.uleb();
        break;
      case 6:  // DW_LNS_negate_stmt
      case 7:  // DW_LNS_set_basic_block
        break;
      case 8:  // DW_LNS_const_add_pc
        advance((255u - opcode_base_) / line_range());
        break;
      case 9:  // DW_LNS_fixed_advance_pc
        address_ += c_.u16();
        op_index_ = 0;
        break;
      // The opcodes DWARF 3 added, and any later or vendor opcode below
      // opcode_base, are read in modern mode only.
      case 10:  // DW_LNS_set_prologue_end
      case 11:  // DW_LNS_set_epilogue_begin
        if (!x_.modern) undefined_lns(op);
        break;
      case 12:  // DW_LNS_set_isa
        if (!x_.modern) undefined_lns(op);
        c_.uleb();
        break;
      default:
        if (!x_.modern) undefined_lns(op);
        for (unsigned i = 0; i < opcode_lengths_[op]; ++i) c_.uleb();
    }
  }
}

void LineProgram::extended_opcode() {
  uint32_t length = c_.uleb();
  if (length == 0) return;
  // The stated length is consumed exactly; operands may not pass it.
  uint64_t outer_end = c_.narrow(length);
  const uint64_t end = c_.end();
  uint8_t sub = c_.u8();
  switch (sub) {
    case 1:  // DW_LNE_end_sequence
      address_ = 0;
      op_index_ = 0;
      line_ = 1;
      file_ = 1;
      sequence_ended_ = true;
      break;
    case 2:  // DW_LNE_set_address
      address_ = c_.address(x_.address_size == 2 ? 2 : 4);
      op_index_ = 0;
      break;
    case 3:  // DW_LNE_define_file: not added to the table
      break;
    default:
      // DW_LNE_set_discriminator and vendor opcodes: modern mode passes
      // over them by their length.
      if (x_.modern) break;
      x_.console.printf("\nundefined LNE'0x%08X' in line information.\n", static_cast<unsigned>(sub));
      error_exit(err::undefined_symbol);
  }
  c_.restore_end(outer_end);
  c_.seek(end);
}

void LineProgram::emit_row() {
  // A new run of lines begins after a jump of the address and with every new
  // sequence, however close its first address lies to the last row.
  if (has_last_ && (sequence_ended_ || address_ < last_ || uint64_t{address_} >= uint64_t{last_} + 256))
    new_run(file_);
  sequence_ended_ = false;
  has_last_ = true;
  last_ = address_;
  if (noline_) return;
  if (x_.compiler.id == 7 && x_.compiler.version == 250 && address_ >= x_.cu_high_pc) return;
  x_.writer.line_add(line_, address_);
}

}  // namespace

void convert_line_program(const LineContext& x, uint32_t file_offset, const char* directory, bool fullpath) {
  SectionCursor c(x.in, x.section, file_offset, ".debug_line");
  x.files.clear();
  LineProgram program(x, c, fullpath);
  program.read(directory ? directory : "");
}

}  // namespace zv
