/*
 * Reads the text of a listing into records and compares two such sets of records. Reader takes the
 * text line by line; a row relies on the rows before it, so members attach to the last structure,
 * line rows to the open file and locals to the innermost open scope. Type indices stay numbers
 * until the last line is in, since a record may refer to a type listed after it; then they become
 * descriptions by content. The compare functions match records by name, or by kind and name for
 * types, and append one text for each difference to a shared list, which stays empty when the two
 * sides agree.
 */
#include "same_code.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace zvtest {

namespace {

constexpr size_t npos = std::string::npos;

// Type codes whose TYPE record is followed by MEMBER records, and the others
// this reading needs (the listing prints the code in hex before its name).
enum : unsigned {
  c_struct = 0x0D, c_union = 0x0E, c_enum = 0x0F, c_function = 0x10, c_array = 0x13, c_bitfield = 0x14,
  c_typedef = 0x15, c_farfunc = 0x16, c_bit = 0x1B, c_class = 0x1C,
};

// Decides three things at once: which TYPE records take member rows, which end up in the list of
// types, and which are described by name and size alone where something else uses them.
bool is_aggregate(unsigned code) {
  return code == c_struct || code == c_union || code == c_class || code == c_bitfield || code == c_enum;
}
bool is_function(unsigned code) { return code == c_function || code == c_farfunc; }

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Strips blanks only, not tabs. A text of nothing but blanks gives the empty string, because both
// searches then return npos and the difference b - a would mean nothing.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == npos ? std::string() : s.substr(a, b - a + 1);
}

// The "key=value" fields of a record line; the name, which may hold commas,
// is always the last field, in brackets.
struct Fields {
  std::map<std::string, std::string> values;
  std::string name;
  bool has_name = false;

  bool has(const std::string& k) const { return values.count(k) != 0; }
  // A missing key gives a reference to one static empty string, so callers may hold the result by
  // reference. parse_hex refuses an empty text, so a missing number and an unreadable one fail in
  // the same way.
  const std::string& get(const std::string& k) const {
    static const std::string none;
    auto it = values.find(k);
    return it == values.end() ? none : it->second;
  }
};

// Cuts the name off before splitting at commas, so a comma or an equals sign in it cannot start a
// field. In "typeix=1,name=[a,b]" the name field starts at 9 and the body has 19 characters: the
// name is the 19 - 9 - 7 = 3 characters from 15 on, "a,b", where 7 counts the six of "name=[" and
// the closing bracket.
Fields split_fields(std::string body) {
  Fields f;
  size_t n = body.find("name=[");
  if (n != npos && !body.empty() && body.back() == ']') {
    f.name = body.substr(n + 6, body.size() - n - 7);
    f.has_name = true;
    body.erase(n);
  }
  std::istringstream in(body);
  for (std::string piece; std::getline(in, piece, ',');) {
    size_t eq = piece.find('=');
    // A piece without an equals sign, such as a blank left behind after the name was cut off, is
    // no field and is passed over.
    if (eq == npos) continue;
    f.values[trim(piece.substr(0, eq))] = trim(piece.substr(eq + 1));
  }
  return f;
}

// Takes one to eight hex digits without a prefix, so the value always fits 32 bits: "0000001f"
// gives 31. On failure out keeps its value, and callers that ignore the result depend on having
// set it to 0 first.
bool parse_hex(const std::string& s, uint32_t& out) {
  if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789abcdefABCDEF") != npos) return false;
  out = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  return true;
}

// One member row of any kind. The typeix is kept as a number until aggregate() describes it, and
// offset holds the bit offset when the kind is bit.
struct RawMember {
  enum Kind { plain, enumerator, bit, ex } kind = plain;
  uint32_t typeix = 0, offset = 0, value = 0, bitsize = 0;
  std::string cls, name;
};

// A TYPE record with its fields unparsed; describe() and aggregate() pick out those that the
// type's code calls for.
struct RawType {
  unsigned code = 0;
  std::string code_name;
  Fields f;
  std::vector<RawMember> members;
};

struct RawScope {
  std::string path;
  uint32_t start = 0, end = 0;
};

struct RawLocal {
  std::string scope, name, cls;
  uint32_t offset = 0, typeix = 0;
};

// A PUBLIC row with the scopes and locals read after it. An empty scopes list has a meaning:
// line() takes the next STARTLOCAL for this record's own scope, and read() may take the record for
// a variable.
struct RawPublic {
  std::string module, name, cls;
  uint32_t addr = 0, typeix = 0;
  std::vector<RawScope> scopes;
  std::vector<RawLocal> locals;
};

// Holds the state of one pass over one listing. Everything accumulates and nothing is reset, so
// each listing needs a Reader of its own, as read_listing gives it.
class Reader {
 public:
  ListedRecords read(const std::string& text);

 private:
  void line(const std::string& raw, int number);
  void problem(int number, const std::string& what) {
    out_.problems.push_back("line " + std::to_string(number) + ": " + what);
  }
  std::string describe(uint32_t ix, int depth = 0) const;
  std::string reference_to(const RawType& t) const;
  ListedType aggregate(const RawType& t) const;

  ListedRecords out_;
  bool header_seen_ = false;
  std::map<uint32_t, std::string> module_of_ix_;
  std::string module_;
  // The key in out_.lines that LINE rows are added to; empty means that no file is open.
  std::string file_key_;
  // Must be a container that leaves its elements in place on insertion, as std::map does, because
  // member_target_ points into it.
  std::map<uint32_t, RawType> types_;
  // Each type index once, in order of first appearance, so that types come out in listing order
  // and not in the order of the map's keys.
  std::vector<uint32_t> type_order_;
  RawType* member_target_ = nullptr;
  std::vector<RawPublic> publics_;
  // The open scopes, innermost last: the PUBLIC each belongs to, its index
  // there, and how many scopes have been opened inside it so far. A PUBLIC
  // inside an open scope is a nested function; its own scope is listed one
  // level deeper.
  struct Open {
    // Positions rather than pointers, because publics_ and the scopes inside each element are
    // vectors that move their elements when they grow.
    size_t fn, scope;
    int children;
  };
  std::vector<Open> open_;
};

void Reader::line(const std::string& raw, int number) {
  // Looked for anywhere in the row and before the header test, so an error that comes before any
  // record is still reported.
  size_t err = raw.find("Error : ");
  if (err != npos) {
    out_.problems.push_back("the run ended with \"" + raw.substr(err) + "\"");
    return;
  }
  std::string s = trim(raw);
  if (s.empty()) return;
  if (s.rfind("HEADER:", 0) == 0) {
    header_seen_ = true;
    return;
  }
  if (!header_seen_) return;  // the banner
  for (const char* ignored : {"Object :", "SETPC:", "SPINFO:", "ADDRFLAG:", "SCOPE:", "COREDUMP:"})
    if (s.rfind(ignored, 0) == 0) return;

  std::string body;
  // On a match, leaves what follows the tag in body for the branch that tested it; on a mismatch,
  // body is untouched and the next branch can try its own tag.
  auto tag = [&](const char* t) {
    size_t n = std::char_traits<char>::length(t);
    if (s.compare(0, n, t) != 0) return false;
    body = s.substr(n);
    return true;
  };
  bool member_line = false;

  if (tag("MEMBEREX:") || tag("MEMBER:")) {
    member_line = true;
    bool ex = s.rfind("MEMBEREX:", 0) == 0;
    Fields f = split_fields(body);
    // Checked before the fields are looked at: without a target there is nowhere to put the
    // member, whether or not it can be read.
    if (!member_target_) {
      problem(number, "a member that follows no structure or enumeration: " + s);
      return;
    }
    RawMember m;
    m.name = f.name;
    bool ok = f.has_name;
    // The tag decides first, then the fields present: value makes an enumerator, bitoffs a
    // bit-field, and anything else is a plain member with a type and an offset. Once ok is false
    // the remaining numbers are not parsed, and the row is reported instead of stored half read.
    if (ex) {
      m.kind = RawMember::ex;
      m.cls = f.get("class");
      ok = ok && parse_hex(f.get("typeix"), m.typeix) && parse_hex(f.get("offset"), m.offset);
    } else if (f.has("value")) {
      m.kind = RawMember::enumerator;
      ok = ok && parse_hex(f.get("value"), m.value);
    } else if (f.has("bitoffs")) {
      m.kind = RawMember::bit;
      ok = ok && parse_hex(f.get("typeix"), m.typeix) && parse_hex(f.get("bitoffs"), m.offset) &&
           parse_hex(f.get("bitsize"), m.bitsize);
    } else {
      ok = ok && parse_hex(f.get("typeix"), m.typeix) && parse_hex(f.get("offset"), m.offset);
    }
    if (!ok) {
      problem(number, "unreadable member: " + s);
      return;
    }
    member_target_->members.push_back(m);
  } else if (tag("TYPE:")) {
    Fields f = split_fields(body);
    const std::string& t = f.get("type");  // "0x0d:STRUCT"
    uint32_t code = 0, selfix = 0;
    size_t colon = t.find(':');
    // For "0x0d:STRUCT" the colon is at 4, so the two characters from 2 on, "0d", give the code
    // 0x0D, which is c_struct; the text after the colon becomes code_name. The "0x" test comes
    // first and guarantees that colon - 2 does not go below zero.
    if (t.rfind("0x", 0) != 0 || colon == npos || !parse_hex(t.substr(2, colon - 2), code) ||
        !parse_hex(f.get("selfix"), selfix)) {
      problem(number, "unreadable type: " + s);
      return;
    }
    auto known = types_.find(selfix);
    if (known != types_.end()) {
      // A definition that completes a declaration takes its index: the
      // declaration was written at once, as a structure without members.
      const RawType& decl = known->second;
      // The record is refused unless it is an aggregate of the same code and name and the earlier
      // one has no members. An accepted completion is not entered in type_order_ again, so the
      // type is listed once, at the place of its declaration.
      if (!is_aggregate(code) || decl.code != code || !decl.members.empty() || decl.f.name != f.name) {
        problem(number, "a second type of index " + hex8(selfix));
        return;
      }
    } else {
      type_order_.push_back(selfix);
    }
    RawType& rt = types_[selfix];
    // Drops the declaration's fields, so that its size or count cannot survive into the
    // definition. The element itself stays where it is in the map.
    rt = RawType();
    rt.code = code;
    rt.code_name = t.substr(colon + 1);
    rt.f = f;
    // A type that takes no members clears the target, so a member row after it is reported and not
    // added to an earlier structure.
    member_target_ = is_aggregate(code) ? &rt : nullptr;
    return;
  } else if (tag("MODULE:")) {
    Fields f = split_fields(body);
    uint32_t ix = 0;
    if (!f.has_name || !parse_hex(f.get("modix"), ix)) {
      problem(number, "unreadable module: " + s);
      return;
    }
    module_ = f.name;
    module_of_ix_[ix] = f.name;
    out_.modules.push_back(f.name);
  } else if (tag("FILE:")) {
    std::string b = trim(body);
    if (b.size() < 2 || b.front() != '[' || b.back() != ']') {
      problem(number, "unreadable file: " + s);
      return;
    }
    file_key_ = module_ + "/" + b.substr(1, b.size() - 2);
    // Naming the key creates an entry even when no LINE row follows. compare_lines treats an empty
    // entry like a missing one.
    out_.lines[file_key_];
  } else if (tag("LINE:")) {
    Fields f = split_fields(body);
    uint32_t addr = 0;
    const std::string& l = f.get("line");
    char* end = nullptr;
    long line_no = std::strtol(l.c_str(), &end, 10);
    // The line number is decimal while the address is hex. The test of *end refuses digits
    // followed by anything else, such as "12x".
    if (l.empty() || *end != '\0' || !parse_hex(f.get("addr"), addr)) {
      problem(number, "unreadable line row: " + s);
      return;
    }
    if (file_key_.empty()) {
      problem(number, "a line row outside a file: " + s);
      return;
    }
    // The address comes first in the pair, so sorting orders the rows by address and then by line.
    out_.lines[file_key_].emplace_back(addr, static_cast<uint32_t>(line_no));
  } else if (tag("ENDLINE:")) {
    file_key_.clear();
  } else if (tag("PUBLIC:")) {
    Fields f = split_fields(body);
    RawPublic p;
    uint32_t modix = 0;
    if (!f.has_name || !parse_hex(f.get("addr"), p.addr) || !parse_hex(f.get("typeix"), p.typeix) ||
        !parse_hex(f.get("modix"), modix)) {
      problem(number, "unreadable public: " + s);
      return;
    }
    p.name = f.name;
    p.cls = f.get("class");
    // Looked up through the record's own index and not taken from module_, so a PUBLIC need not
    // stand below its MODULE row. An index without a MODULE row leaves the module name empty.
    auto m = module_of_ix_.find(modix);
    p.module = m == module_of_ix_.end() ? std::string() : m->second;
    publics_.push_back(p);
  } else if (tag("STARTLOCAL:")) {
    Fields f = split_fields(body);
    RawScope sc;
    if (!parse_hex(f.get("addr"), sc.start)) {
      problem(number, "unreadable scope: " + s);
      return;
    }
    // The first scope after a PUBLIC is its function's own; any other opens
    // inside the innermost open scope.
    size_t fn = 0;
    if (!publics_.empty() && publics_.back().scopes.empty()) {
      fn = publics_.size() - 1;
      sc.path = "0";
    } else if (!open_.empty()) {
      // This reference into open_ is good only until the push_back at the end of the branch, which
      // may move the elements; everything needed from it is read before that.
      Open& parent = open_.back();
      fn = parent.fn;
      // The counter is used before it is raised: the first scope inside "0" becomes "0.0", the
      // next "0.1", and the first one inside that "0.1.0".
      sc.path = publics_[fn].scopes[parent.scope].path + "." + std::to_string(parent.children++);
    } else {
      problem(number, "a scope that belongs to no public: " + s);
      return;
    }
    publics_[fn].scopes.push_back(sc);
    open_.push_back({fn, publics_[fn].scopes.size() - 1, 0});
  } else if (tag("ENDLOCAL:")) {
    Fields f = split_fields(body);
    uint32_t addr = 0;
    if (!parse_hex(f.get("addr"), addr) || open_.empty()) {
      problem(number, "a scope end without its start: " + s);
      return;
    }
    // An end row closes the innermost open scope. It carries no path to match against, so the
    // result depends on starts and ends being properly nested.
    RawScope& sc = publics_[open_.back().fn].scopes[open_.back().scope];
    sc.end = addr;
    open_.pop_back();
  } else if (tag("SETLOCAL:")) {
    Fields f = split_fields(body);
    RawLocal l;
    if (!f.has_name || !parse_hex(f.get("offset"), l.offset) || !parse_hex(f.get("typeix"), l.typeix)) {
      problem(number, "unreadable local: " + s);
      return;
    }
    if (open_.empty()) {
      problem(number, "a local outside every scope: " + s);
      return;
    }
    RawPublic& p = publics_[open_.back().fn];
    // The path is copied as text, which lets locals of two listings be matched by scope without
    // comparing positions in publics_.
    l.scope = p.scopes[open_.back().scope].path;
    l.name = f.name;
    l.cls = f.get("class");
    p.locals.push_back(l);
  } else {
    // A row of an unknown kind counts as a problem, so a new kind of record makes the comparison
    // fail until it is handled here or ignored above.
    problem(number, "unread line: " + s);
  }
  // Any other row that gets this far ends the run of members. A TYPE record that was read returns
  // earlier, which keeps its new target for the rows that follow.
  if (!member_line) member_target_ = nullptr;
}

// How a structure, union, class or enumeration is named where it is used.
std::string Reader::reference_to(const RawType& t) const {
  // Gives the name and size but no members. That keeps the text finite for a structure that points
  // to itself; differences in the members are found where the structure's own record is compared.
  std::string r = t.code_name + " " + (t.f.name.empty() ? "<anonymous>" : t.f.name);
  if (t.f.has("size")) r += " size=" + t.f.get("size");
  return r;
}

// Follows type indices and builds a text that holds no index, so that two listings with different
// numbering can give equal texts. Depth starts at 0 and grows by one for each type followed; it
// stops chains that lead back to themselves, with levels 0 to 32 described and the next one
// replaced by a marker.
std::string Reader::describe(uint32_t ix, int depth) const {
  auto it = types_.find(ix);
  if (it == types_.end()) return "<no type record>";
  const RawType& t = it->second;
  if (depth > 32) return "<nested too deep>";
  if (is_aggregate(t.code)) return reference_to(t);
  uint32_t target = 0;
  bool has_target = parse_hex(t.f.get("typeix"), target);
  if (is_function(t.code)) {
    // Stays 0 when the record has no readable retix; the result is then described as whatever
    // index 0 stands for in this listing, or as having no type record.
    uint32_t ret = 0;
    parse_hex(t.f.get("retix"), ret);
    return t.code_name + "(" + t.f.get("argc") + ") -> " + describe(ret, depth + 1);
  }
  if (t.code == c_array) return t.code_name + "[" + t.f.get("limit") + "] of " + describe(target, depth + 1);
  if (t.code == c_typedef)
    return t.code_name + (t.f.name.empty() ? "" : " " + t.f.name) + " -> " + describe(target, depth + 1);
  if (t.code == c_bit)
    return t.code_name + " sign=" + t.f.get("sign") + " size=" + t.f.get("size") + " offs=" + t.f.get("offs");
  if (has_target) return t.code_name + " -> " + describe(target, depth + 1);  // pointers and references
  return t.code_name;
}

// Turns a raw type into texts. Members keep their listed order, which counts in the comparison.
ListedType Reader::aggregate(const RawType& t) const {
  ListedType a;
  a.head = t.code_name + " " + (t.f.name.empty() ? "<anonymous>" : t.f.name);
  // Fields the record lacks are left out, and the blank is set only between two that are present.
  // Both are kept as written and compared as text.
  for (const char* k : {"size", "count"})
    if (t.f.has(k)) a.size += std::string(a.size.empty() ? "" : " ") + k + "=" + t.f.get(k);
  for (const RawMember& m : t.members) {
    switch (m.kind) {
      case RawMember::enumerator: a.members.push_back(m.name + "=" + hex8(m.value)); break;
      case RawMember::bit:
        // The offset and the width, each as eight hex digits: a field of one bit at bit 3 ends in
        // "bits 00000003+00000001".
        a.members.push_back(m.name + ": " + describe(m.typeix) + " bits " + hex8(m.offset) + "+" + hex8(m.bitsize));
        break;
      case RawMember::ex:
        a.members.push_back(m.name + ": " + describe(m.typeix) + " " + m.cls + " @" + hex8(m.offset));
        break;
      case RawMember::plain: a.members.push_back(m.name + ": " + describe(m.typeix) + " @" + hex8(m.offset)); break;
    }
  }
  return a;
}

ListedRecords Reader::read(const std::string& text) {
  std::istringstream in(text);
  int number = 0;
  for (std::string l; std::getline(in, l);) line(l, ++number);
  if (!open_.empty()) out_.problems.push_back("a scope is still open at the end");

  // Descriptions are made only now that types_ is complete; made while reading, a reference to a
  // later index would come out as having no type record.
  for (uint32_t ix : type_order_) {
    const RawType& t = types_.at(ix);
    // Pointers, arrays, typedefs and the like get no entry of their own. They show up in the
    // description of whatever uses them.
    if (is_aggregate(t.code)) out_.types.push_back(aggregate(t));
  }
  for (const RawPublic& p : publics_) {
    auto t = types_.find(p.typeix);
    // Either sign is enough: a function may lack scopes, and a record with scopes may have a type
    // that is no function type. The second case gets a marker as its result below and keeps argc
    // at -1.
    bool function = !p.scopes.empty() || (t != types_.end() && is_function(t->second.code));
    if (!function) {
      out_.variables.push_back({p.module, p.name, p.cls, p.addr, describe(p.typeix)});
      continue;
    }
    ListedFunction fn;
    fn.module = p.module;
    fn.name = p.name;
    fn.cls = p.cls;
    fn.addr = p.addr;
    if (t != types_.end() && is_function(t->second.code)) {
      uint32_t argc = 0, ret = 0;
      // The count is read as hex like the other numbers, so "0a" means 10 arguments.
      if (parse_hex(t->second.f.get("argc"), argc)) fn.argc = static_cast<int>(argc);
      parse_hex(t->second.f.get("retix"), ret);
      fn.result = describe(ret);
    } else {
      fn.result = "<no function type: " + describe(p.typeix) + ">";
    }
    for (const RawScope& s : p.scopes) fn.scopes.push_back({s.path, s.start, s.end});
    for (const RawLocal& l : p.locals) fn.locals.push_back({l.scope, l.name, l.cls, l.offset, describe(l.typeix)});
    out_.functions.push_back(fn);
  }
  // compare_lines relies on this order: set_difference needs sorted input.
  for (auto& [file, rows] : out_.lines) std::sort(rows.begin(), rows.end());
  return out_;
}

// ---- comparison ----

std::string join(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
  return s + "]";
}

// a minus b, both sorted.
template <typename T>
std::vector<T> minus(const std::vector<T>& a, const std::vector<T>& b) {
  // Counts duplicates one by one: {1, 1, 2} minus {1, 2} leaves {1}, so a row that one side has
  // more often still shows up.
  std::vector<T> r;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
  return r;
}

// Groups types by kind and name over all modules, so one head may stand for several types, as it
// does for anonymous ones. Neither the order of the types nor the module they come from plays a
// part.
void compare_types(const ListedRecords& a, const ListedRecords& b, std::vector<std::string>& d) {
  std::map<std::string, std::pair<std::vector<const ListedType*>, std::vector<const ListedType*>>> by_head;
  for (const ListedType& t : a.types) by_head[t.head].first.push_back(&t);
  for (const ListedType& t : b.types) by_head[t.head].second.push_back(&t);
  for (auto& [head, sides] : by_head) {
    auto& [ra, rb] = sides;
    // Take out every pair of equal content: what is left differs.
    for (auto i = ra.begin(); i != ra.end();) {
      auto j = std::find_if(rb.begin(), rb.end(), [&](const ListedType* t) { return t->text() == (*i)->text(); });
      if (j == rb.end()) {
        ++i;
      } else {
        rb.erase(j);
        i = ra.erase(i);
      }
    }
    // With one type left on each side they are taken for two versions of the same type and
    // compared member by member. With any other numbers there is no telling which belongs to
    // which, and each is printed whole.
    if (ra.size() == 1 && rb.size() == 1) {
      const ListedType &x = *ra[0], &y = *rb[0];
      std::string where = "type " + head + ": ";
      if (x.size != y.size) d.push_back(where + "reference " + x.size + ", other " + y.size);
      size_t n = std::max(x.members.size(), y.members.size());
      for (size_t k = 0; k < n; ++k) {
        std::string mx = k < x.members.size() ? x.members[k] : "<none>";
        std::string my = k < y.members.size() ? y.members[k] : "<none>";
        if (mx != my)
          d.push_back(where + "member " + std::to_string(k + 1) + ": reference \"" + mx + "\", other \"" + my + "\"");
      }
      continue;
    }
    for (const ListedType* t : ra) d.push_back("type " + head + ": only in the reference: " + t->text());
    for (const ListedType* t : rb) d.push_back("type " + head + ": only in the other: " + t->text());
  }
}

// Variables of the same module and name are compared as sorted lists of texts, so their order in
// the listing is ignored but a different number of them is a difference.
void compare_variables(const ListedRecords& a, const ListedRecords& b, std::vector<std::string>& d) {
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> by_name;
  auto text = [](const ListedVariable& v) { return "addr=" + hex8(v.addr) + " class=" + v.cls + " type=" + v.type; };
  for (const ListedVariable& v : a.variables) by_name[v.module + "/" + v.name].first.push_back(text(v));
  for (const ListedVariable& v : b.variables) by_name[v.module + "/" + v.name].second.push_back(text(v));
  for (auto& [name, sides] : by_name) {
    std::sort(sides.first.begin(), sides.first.end());
    std::sort(sides.second.begin(), sides.second.end());
    if (sides.first != sides.second)
      d.push_back("variable " + name + ": reference " + join(sides.first) + ", other " + join(sides.second));
  }
}

std::string local_place(const ListedLocal& l) { return l.cls + " " + hex8(l.offset); }

// Compares two functions already paired by name. Scopes and locals are matched by position, so
// their order in the listing counts.
void compare_function(const ListedFunction& x, const ListedFunction& y, Agreement how, std::vector<std::string>& d) {
  std::string where = "function " + x.module + "/" + x.name + " at " + hex8(x.addr) + ": ";
  if (x.addr != y.addr) d.push_back(where + "address: reference " + hex8(x.addr) + ", other " + hex8(y.addr));
  if (x.cls != y.cls) d.push_back(where + "class: reference " + x.cls + ", other " + y.cls);
  if (x.argc != y.argc)
    d.push_back(where + "argc: reference " + std::to_string(x.argc) + ", other " + std::to_string(y.argc));
  if (x.result != y.result) d.push_back(where + "result: reference " + x.result + ", other " + y.result);

  auto scope_text = [](const ListedScope& s) { return s.path + " " + hex8(s.start) + "-" + hex8(s.end); };
  size_t ns = std::max(x.scopes.size(), y.scopes.size());
  for (size_t k = 0; k < ns; ++k) {
    std::string sx = k < x.scopes.size() ? scope_text(x.scopes[k]) : "<none>";
    std::string sy = k < y.scopes.size() ? scope_text(y.scopes[k]) : "<none>";
    if (sx != sy) d.push_back(where + "scope " + std::to_string(k + 1) + ": reference " + sx + ", other " + sy);
  }

  // What identifies a local: name, scope and type. Class and offset are left out because they may
  // differ under modern_may_add.
  auto who = [](const ListedLocal& l) { return l.name + " (scope " + l.scope + ", " + l.type + ")"; };
  // With different counts, one extra local would put every later one out of step. The two sets are
  // compared instead, sorted first because minus needs it, and the comparison by position is
  // skipped.
  if (x.locals.size() != y.locals.size()) {
    std::vector<std::string> wx, wy;
    for (const ListedLocal& l : x.locals) wx.push_back(who(l));
    for (const ListedLocal& l : y.locals) wy.push_back(who(l));
    std::sort(wx.begin(), wx.end());
    std::sort(wy.begin(), wy.end());
    d.push_back(where + std::to_string(x.locals.size()) + " locals in the reference, " +
                std::to_string(y.locals.size()) + " in the other; only in the reference " + join(minus(wx, wy)) +
                ", only in the other " + join(minus(wy, wx)));
    return;
  }
  for (size_t k = 0; k < x.locals.size(); ++k) {
    const ListedLocal &lx = x.locals[k], &ly = y.locals[k];
    if (who(lx) != who(ly)) {
      d.push_back(where + "local " + std::to_string(k + 1) + ": reference " + who(lx) + ", other " + who(ly));
      continue;
    }
    if (lx.cls == ly.cls && lx.offset == ly.offset) continue;
    // Tests the reference's class alone. A local that has a location in the reference and NONE in
    // the other is still reported.
    if (how == Agreement::modern_may_add && lx.cls == "NONE") continue;
    d.push_back(where + "local " + who(lx) + ": reference " + local_place(lx) + ", other " + local_place(ly));
  }
}

// Functions that share a module and name are paired in order of address, the first with the first.
// If the counts differ no pairing is certain, so the addresses are reported and the bodies are not
// compared.
void compare_functions(const ListedRecords& a, const ListedRecords& b, Agreement how, std::vector<std::string>& d) {
  std::map<std::string, std::pair<std::vector<const ListedFunction*>, std::vector<const ListedFunction*>>> by_name;
  for (const ListedFunction& f : a.functions) by_name[f.module + "/" + f.name].first.push_back(&f);
  for (const ListedFunction& f : b.functions) by_name[f.module + "/" + f.name].second.push_back(&f);
  auto by_addr = [](const ListedFunction* p, const ListedFunction* q) { return p->addr < q->addr; };
  for (auto& [name, sides] : by_name) {
    auto& [fa, fb] = sides;
    std::sort(fa.begin(), fa.end(), by_addr);
    std::sort(fb.begin(), fb.end(), by_addr);
    if (fa.size() != fb.size()) {
      std::vector<std::string> at_a, at_b;
      for (auto* f : fa) at_a.push_back(hex8(f->addr));
      for (auto* f : fb) at_b.push_back(hex8(f->addr));
      d.push_back("function " + name + ": reference at " + join(at_a) + ", other at " + join(at_b));
      continue;
    }
    for (size_t k = 0; k < fa.size(); ++k) compare_function(*fa[k], *fb[k], how, d);
  }
}

void compare_lines(const ListedRecords& a, const ListedRecords& b, Agreement how, std::vector<std::string>& d) {
  using Rows = std::vector<std::pair<uint32_t, uint32_t>>;
  std::set<std::string> files;
  for (auto& [f, rows] : a.lines) files.insert(f);
  for (auto& [f, rows] : b.lines) files.insert(f);
  // A file that one side does not have counts as a file without rows, so all the rows of the other
  // side come out as missing or extra.
  auto rows_of = [](const ListedRecords& r, const std::string& f) {
    auto it = r.lines.find(f);
    return it == r.lines.end() ? Rows() : it->second;
  };
  auto text = [](const Rows& rows) {
    std::vector<std::string> v;
    // At most eight rows are written out: for 11 rows the text ends in "and 3 more".
    for (size_t i = 0; i < rows.size() && i < 8; ++i)
      v.push_back("line " + std::to_string(rows[i].second) + " at " + hex8(rows[i].first));
    if (rows.size() > 8) v.push_back("and " + std::to_string(rows.size() - 8) + " more");
    return join(v);
  };
  for (const std::string& f : files) {
    Rows ra = rows_of(a, f), rb = rows_of(b, f);
    // Both lists were sorted at the end of Reader::read. The missing rows are reported under
    // either agreement, the extra ones only under exact.
    Rows missing = minus(ra, rb), extra = minus(rb, ra);
    if (!missing.empty())
      d.push_back("lines of " + f + ": " + std::to_string(missing.size()) + " rows of the reference not in the other " +
                  text(missing));
    if (!extra.empty() && how == Agreement::exact)
      d.push_back("lines of " + f + ": " + std::to_string(extra.size()) + " rows of the other not in the reference " +
                  text(extra));
  }
}

}  // namespace

// Also serves as the test of equality in compare_types, so anything that should make two types
// differ has to appear in this text.
std::string ListedType::text() const {
  std::string s = head + " " + size + " {";
  for (size_t i = 0; i < members.size(); ++i) s += (i ? "; " : "") + members[i];
  return s + "}";
}

ListedRecords read_listing(const std::string& text) { return Reader().read(text); }

std::vector<std::string> compare_listings(const ListedRecords& reference, const ListedRecords& other, Agreement how) {
  std::vector<std::string> d;
  // Reading problems go into the same list as the differences, so a listing that was read only in
  // part cannot pass as equal.
  for (const std::string& p : reference.problems) d.push_back("reference listing: " + p);
  for (const std::string& p : other.problems) d.push_back("other listing: " + p);
  // Compared as lists, so the same modules in another order are a difference.
  if (reference.modules != other.modules)
    d.push_back("modules: reference " + join(reference.modules) + ", other " + join(other.modules));
  compare_types(reference, other, d);
  compare_variables(reference, other, d);
  compare_functions(reference, other, how, d);
  compare_lines(reference, other, how, d);
  return d;
}

std::string describe_differences(const std::vector<std::string>& differences) {
  std::string s;
  for (const std::string& d : differences) s += "  " + d + "\n";
  return s;
}

}  // namespace zvtest
