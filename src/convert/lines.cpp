#include "convert/lines.h"

#include <array>
#include <cstring>
#include <string_view>

#include "dwarf/forms.h"
#include "dwarf/indexed.h"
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
  if (n < t.first) n = t.first;
  if (n - t.first >= t.count()) {
    console.raw_printf("\nfilename number error. ([file]:%d [buf_ct]:%d) \n", static_cast<int>(n),
                       static_cast<int>(t.count()));
    error_exit(err::undefined_symbol);
  }
  uint32_t at = t.positions[n - t.first];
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
    // memrchr rather than rfind, which goes back a character at a time:
    // a run of lines begins at every jump of the address.
    const void* s = memrchr(path.data(), '\\', path.size());
    if (!s) s = memrchr(path.data(), '/', path.size());
    if (s) path.remove_prefix(static_cast<const char*>(s) - path.data() + 1);
  }
  // A record holds 255 characters; the end of a path names the file.
  if (path.size() > 255) path.remove_prefix(path.size() - 255);
  return std::string(path);
}

namespace {

// The content types of the entry formats of a version 5 header.
constexpr uint32_t kLnctPath = 1, kLnctDirectoryIndex = 2, kLnctTimestamp = 3, kLnctSize = 4, kLnctMd5 = 5,
                   kLnctLoUser = 0x2000, kLnctHiUser = 0x3fff;

bool is_string_form(uint32_t form) {
  return form == dw::FORM_string || form == dw::FORM_line_strp || form == dw::FORM_strp || form::is_strx(form);
}
// The forms an entry format may give; their bytes are read by their layout
// (dwarf/forms.h).
bool is_known_form(uint32_t form) {
  switch (form) {
    case dw::FORM_data1:
    case dw::FORM_data2:
    case dw::FORM_data4:
    case dw::FORM_data8:
    case dw::FORM_data16:
    case dw::FORM_udata:
    case dw::FORM_block:
      return true;
    default:
      return is_string_form(form);
  }
}

// One field of a version 5 directory or file entry.
struct EntryField {
  uint32_t content = 0;
  uint32_t form = 0;
};

// One line-number program: its header values and the state machine.
class LineProgram {
 public:
  LineProgram(const LineContext& x, SectionCursor& c, bool fullpath)
      : x_(x), c_(c), fullpath_(fullpath), noline_(x.noline) {}

  // False when a version 5 header needs the unit's bases and there are none.
  bool read(const std::string& comp_dir);

 private:
  void read_header(const std::string& comp_dir, uint64_t header_end);
  bool read_entry_tables(const std::string& comp_dir);
  bool read_entry_format(std::vector<EntryField>& format, uint32_t& count);
  // Reads one entry by its format: its path, and its directory index.
  void read_entry(const std::vector<EntryField>& format, std::string& path, uint64_t& directory);
  std::string entry_string(uint32_t form);
  uint64_t entry_number(uint32_t form);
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
      if (run_open_) x_.writer.write_endline(0);
      x_.writer.write_file(name);
    }
    run_open_ = true;
  }

  const LineContext& x_;
  SectionCursor& c_;
  bool fullpath_;
  bool noline_;

  uint16_t version_ = 0;
  bool v5_ = false;             // a version 5 header, read in modern mode
  uint8_t address_size_ = 0;    // DW_LNE_set_address's operand: the unit's, or a version 5 header's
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
  // Whether a FILE record has begun the current run. Up to DWARF 4 the first
  // run begins with the program, in file 1; a version 5 table need not have a
  // file 1 (clang lists the primary file as file 0 only and sets it first),
  // so there the first run begins at the first row or DW_LNS_set_file.
  bool run_open_ = true;
};

bool LineProgram::read(const std::string& comp_dir) {
  uint32_t unit_length = c_.u32();
  c_.narrow(unit_length);
  const uint64_t program_end = c_.end();
  version_ = c_.u16();
  v5_ = x_.modern && version_ == 5;
  address_size_ = x_.address_size;
  if (v5_) {
    address_size_ = c_.u8();
    c_.u8();  // segment_selector_size: no operand of the opcodes read here has one
    if (address_size_ != 2 && address_size_ != 4) error_exit(err::format, "line program address size");
  }
  uint32_t header_length = c_.u32();
  c_.narrow(header_length);
  const uint64_t header_end = c_.end();
  read_header(comp_dir, header_end);
  if (v5_ && !read_entry_tables(comp_dir)) return false;
  c_.restore_end(program_end);
  c_.seek(header_end);

  if (x_.files.count() == 0) return true;  // no record at all for this program
  if (v5_) {
    run_open_ = false;
  } else if (!noline_) {
    x_.writer.write_file(file_table_name(x_.in, x_.console, x_.files, 1, fullpath_));
  }
  run_program(program_end);
  if (!noline_ && run_open_) x_.writer.write_endline(0);
  return true;
}

void LineProgram::read_header(const std::string& comp_dir, uint64_t header_end) {
  min_inst_ = c_.u8();
  if (x_.modern && (version_ == 4 || version_ == 5)) max_ops_ = c_.u8();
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

  if (v5_) return;  // the entry tables follow (read_entry_tables)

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

// The directory and file tables of a version 5 header (DWARF 5 6.2.4.1):
// each an entry format, a count and the entries, numbered from 0. Directory
// 0 is the compilation directory and file 0 the primary source file; both
// are named as earlier versions name the compilation directory and file 1,
// so that a file's path does not depend on the version that lists it.
bool LineProgram::read_entry_tables(const std::string& comp_dir) {
  const bool gnu_fullpath = x_.compiler.id == 11 && fullpath_;
  std::vector<EntryField> format;
  uint32_t n = 0;
  if (!read_entry_format(format, n)) return false;
  // Every entry takes at least a byte of the header: the counts bound
  // nothing by themselves, the header's end bounds the loops.
  std::vector<std::string> dirs;
  for (uint32_t i = 0; i < n; ++i) {
    std::string path;
    uint64_t unused = 0;
    read_entry(format, path, unused);
    dirs.push_back(i == 0 ? comp_dir : gnu_fullpath ? absolute_include_dir(path, comp_dir) : path);
  }

  if (!read_entry_format(format, n)) return false;
  x_.files.first = 0;
  for (uint32_t i = 0; i < n; ++i) {
    std::string name;
    uint64_t d = 0;
    read_entry(format, name, d);
    if (d >= dirs.size()) error_exit(err::format, "line file directory index");
    file_table_add(x_.in, x_.files, name.c_str(), dirs[d].c_str());
  }
  return true;
}

// Reads an entry format and the count of entries after it. False when it
// names strings by index and there are no bases to find them with.
bool LineProgram::read_entry_format(std::vector<EntryField>& format, uint32_t& count) {
  format.assign(c_.u8(), EntryField{});
  bool path = false;
  for (EntryField& f : format) {
    f.content = c_.uleb();
    f.form = c_.uleb();
    if (!is_known_form(f.form)) error_exit(err::format, "line entry form");
    switch (f.content) {
      case kLnctPath:
        if (!is_string_form(f.form)) error_exit(err::format, "line entry form");
        path = true;
        break;
      case kLnctDirectoryIndex:
        if (f.form != dw::FORM_data1 && f.form != dw::FORM_data2 && f.form != dw::FORM_udata)
          error_exit(err::format, "line entry form");
        break;
      case kLnctTimestamp:
      case kLnctSize:
      case kLnctMd5:
        break;
      default:
        if (f.content < kLnctLoUser || f.content > kLnctHiUser) error_exit(err::format, "line entry content type");
    }
    if (form::is_strx(f.form) && !x_.bases) return false;
  }
  count = c_.uleb();
  // An entry without a name names no file or directory.
  if (!path && count != 0) error_exit(err::format, "line entry without path");
  return true;
}

void LineProgram::read_entry(const std::vector<EntryField>& format, std::string& path, uint64_t& directory) {
  for (const EntryField& f : format) {
    if (f.content == kLnctPath) {
      path = entry_string(f.form);
    } else if (f.content == kLnctDirectoryIndex) {
      directory = entry_number(f.form);
    } else if (is_string_form(f.form)) {
      entry_string(f.form);  // a vendor's string: its offset or index is still checked
    } else {
      entry_number(f.form);
    }
  }
}

std::string LineProgram::entry_string(uint32_t form) {
  if (form == dw::FORM_string) return c_.string();
  const SectionDirectory& d = x_.sections;
  // An offset, or for DW_FORM_strx and strx1 to strx4 an index.
  const uint64_t value = form::read_number(c_, form::layout(form, true));
  const char* text;
  if (form == dw::FORM_line_strp) {
    text = section_string_at(x_.in, d.line_str, value, "line string offset");
  } else if (form == dw::FORM_strp) {
    text = section_string_at(x_.in, d.str, value, "line string offset");
  } else {
    text = section_string_at(x_.in, d.str, indexed_string_offset(x_.in, d, *x_.bases, value), "line string index");
  }
  // Many entries may name one long string.
  const size_t n = std::strlen(text);
  x_.in.charge(n);
  return std::string(text, n);
}

uint64_t LineProgram::entry_number(uint32_t form) {
  const form::Layout layout = form::layout(form, true);
  if (layout.bytes == form::Bytes::block) {
    c_.skip(layout.width ? c_.fixed(layout.width) : c_.uleb());
    return 0;
  }
  return form::read_number(c_, layout);
}

void LineProgram::run_program(uint64_t program_end) {
  // The header's values the special opcodes use, held in locals: every byte
  // read stores the stream's position and work, which byte-sized members
  // may alias, so they were loaded again for every opcode.
  const uint8_t opcode_base = opcode_base_, range = line_range_, min_inst = min_inst_;
  const int line_base = line_base_;
  const bool one_op = max_ops_ == 1;
  while (c_.pos() < program_end) {
    uint8_t op = c_.u8();
    if (op >= opcode_base) {
      if (range == 0) line_range();  // ends the run: nothing can divide by it
      const unsigned a = static_cast<uint8_t>(op - opcode_base);
      if (one_op) {
        address_ += a / range * min_inst;
      } else {
        advance(a / range);
      }
      line_ += static_cast<uint32_t>(line_base + static_cast<int>(a % range));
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
      address_ = c_.address(address_size_ == 2 ? 2 : 4);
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
  // sequence, however close its first address lies to the last row; in a
  // version 5 program the first run may begin only here.
  if (!run_open_ ||
      (has_last_ && (sequence_ended_ || address_ < last_ || uint64_t{address_} >= uint64_t{last_} + 256)))
    new_run(file_);
  sequence_ended_ = false;
  has_last_ = true;
  last_ = address_;
  if (noline_) return;
  if (x_.compiler.id == 7 && x_.compiler.version == 250 && address_ >= x_.cu_high_pc) return;
  x_.writer.line_add(line_, address_);
}

}  // namespace

bool convert_line_program(const LineContext& x, uint32_t file_offset, const char* directory, bool fullpath) {
  SectionCursor c(x.in, x.sections.line, file_offset, ".debug_line");
  x.files.clear();
  LineProgram program(x, c, fullpath);
  return program.read(directory ? directory : "");
}

}  // namespace zv
