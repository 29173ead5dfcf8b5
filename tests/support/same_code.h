#pragma once
// What two conversions of the same code must agree on, read from their "-s"
// listings: functions with their scopes and locals, file-level variables,
// structures, unions, classes and enumerations, and the line rows of every
// file. Types are described by content, never by type index, because the
// indices of two builds differ as soon as one of them has a type more. A
// TYPE record that reuses the index of an earlier structure without members
// of the same kind and name completes it (a class declared before its
// definition is written at once, and its definition takes the same index):
// the later record is the type.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

struct ListedScope {
  std::string path;  // "0" for a function's own scope, "0.1" for the second scope inside it...
  uint32_t start = 0, end = 0;
};

struct ListedLocal {
  std::string scope;  // the path of the scope that holds it
  std::string name;
  std::string cls;    // the storage class as listed: AUTO, REG, STAT, NONE...
  uint32_t offset = 0;
  std::string type;
};

struct ListedFunction {
  std::string module, name, cls;
  uint32_t addr = 0;
  int argc = -1;           // from the FUNCTION type record
  std::string result;      // the return type
  std::vector<ListedScope> scopes;
  std::vector<ListedLocal> locals;
};

struct ListedVariable {
  std::string module, name, cls;
  uint32_t addr = 0;
  std::string type;
};

// A structure, union, class, bit-field structure or enumeration.
struct ListedType {
  std::string head;                  // kind and name: "STRUCT status"
  std::string size;                  // "size=... count=..." as far as the record has them
  std::vector<std::string> members;  // "name: type @offset", "name: bit offset+size", "name=value"
  std::string text() const;
};

struct ListedRecords {
  std::vector<std::string> modules;
  std::vector<ListedFunction> functions;
  std::vector<ListedVariable> variables;
  std::vector<ListedType> types;
  // "module/file" -> every (address, line) of its LINE records, sorted.
  std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> lines;
  // Lines of the listing that could not be read, and the error a run ended
  // with: a comparison of a listing with problems always fails.
  std::vector<std::string> problems;
};

ListedRecords read_listing(const std::string& text);

enum class Agreement {
  // Record for record the same.
  exact,
  // The other build may say more than the reference can: LINE rows the
  // reference does not have, and a location (any class and offset) for a
  // local that the reference lists with class NONE, which is what a
  // location that strict DWARF cannot express becomes.
  modern_may_add,
};

// Every difference, one line each, naming the record and giving the
// reference's and the other's version of it; empty when they agree.
std::vector<std::string> compare_listings(const ListedRecords& reference, const ListedRecords& other, Agreement how);

// The lines of compare_listings joined for a failure message.
std::string describe_differences(const std::vector<std::string>& differences);

}  // namespace zvtest
