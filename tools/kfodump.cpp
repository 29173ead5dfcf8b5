// kfodump: prints the records of a debug object file written by zelvorn, as
// the listing lines "zelvorn -s" prints for them, so a file written on a build
// machine can be looked into and the converter's output checked byte for byte.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "object/kfo_reader.h"

namespace {

// Used twice: --help prints it on standard output, usage_error on standard error after the reason.
const char kUsage[] =
    "Usage: kfodump [--offsets | --summary | --raw] FILE\n"
    "Prints the records of a debug object file written by zelvorn.\n"
    "  (no option)  every record as the listing line \"zelvorn -s\" prints for it,\n"
    "               in file order and byte for byte the same text: each line opens\n"
    "               with a newline, and the last one has none at its end\n"
    "  --offsets    one line per record: the byte offset of its first byte in the\n"
    "               file (8 or more hexadecimal digits), \": \", its listing line;\n"
    "               the \"**** Scope nest error\" note that an ENDLOCAL without an\n"
    "               open scope carries stands on a line of its own before it\n"
    "  --summary    one line per record kind present, in kind order: the kind\n"
    "               (0xKK, or 0x11/II for an extended record with inner kind II),\n"
    "               its name (TYPEEX is the extended form of an ENUM TYPE, IMAGE\n"
    "               a memory image) and its count; then \"total\" with the number\n"
    "               of records and \"image bytes\" with the bytes of all images\n"
    "  --raw        the bytes of the memory images, concatenated in file order\n"
    "               (what \"zelvorn -bin\" writes), on standard output\n"
    "  --help       this text\n"
    "A malformed or truncated file, or an unknown record kind: what comes before\n"
    "the fault is printed as usual, then standard error gets\n"
    "  kfodump: FILE: offset 0xOOOOOOOO, record kind 0xKK (NAME): reason\n"
    "with the offset of the record that could not be read, and the exit status\n"
    "is 1; also 1 when FILE cannot be read or the output cannot be written.\n"
    "A usage error prints this text on standard error, exit status 2.\n";

enum class Mode { listing, offsets, summary, raw };

// Returns the exit status rather than leaving, so main can hand it straight back.
int usage_error(const char* why) {
  std::fprintf(stderr, "kfodump: %s\n%s", why, kUsage);
  return 2;
}

// Appends blocks of up to 64 KiB until fread returns 0, which can mean end of file or an error;
// ferror tells them apart. On an error, out may already hold part of the file.
bool read_whole(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Writes by length, so a NUL in the text does not cut it short. A failed write is not reported
// here but stays in the stream's error flag, which main checks at the end.
void put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// One line per record with its offset in front; a note that a listing line
// carries before it (the scope nest error) keeps a line of its own.
void put_with_offset(const zv::KfoRecord& r, const std::string& text) {
  // Only the text after the last newline gets the offset. For "\nnote\nline" last is 5, so line is
  // "line", and b = 1 and e = 4 cut out "note" for its own row. With a single leading newline last
  // is 0 and there is no note.
  size_t last = text.rfind('\n');
  std::string line = last == std::string::npos ? text : text.substr(last + 1);
  if (last != std::string::npos && last > 0) {
    size_t b = text.find_first_not_of('\n');
    size_t e = text.find_last_not_of('\n', last);
    // When nothing but newlines precedes the line, e is npos and the e < last test keeps a stray
    // note from being printed.
    if (b != std::string::npos && b <= e && e < last) put(text.substr(b, e - b + 1) + "\n");
  }
  char prefix[32];
  // Pads to at least eight digits, so 0x1a gives "0000001a: "; larger offsets take more.
  std::snprintf(prefix, sizeof prefix, "%08zx: ", r.offset);
  put(prefix + line + "\n");
}

void put_summary(const std::vector<zv::KfoRecord>& records) {
  // The ordered map sorts the rows by kind, then by inner kind.
  std::map<std::pair<uint8_t, uint8_t>, size_t> counts;
  unsigned long long image_bytes = 0;
  for (const zv::KfoRecord& r : records) {
    ++counts[{r.kind, r.inner}];
    if (const auto* img = std::get_if<zv::ImageRecord>(&r.rec)) image_bytes += img->length;
  }
  std::printf("%-8s %-12s %10s\n", "kind", "record", "count");
  for (const auto& [key, n] : counts) {
    char code[16];
    if (key.first == zv::kind::extended) {
      std::snprintf(code, sizeof code, "0x%02x/%02x", key.first, key.second);
    } else {
      std::snprintf(code, sizeof code, "0x%02x", key.first);
    }
    std::printf("%-8s %-12s %10zu\n", code, zv::kfo_record_name(key.first, key.second), n);
  }
  // 21 columns span the first two fields above, 8 + 1 + 12, so the totals line up under the
  // counts.
  std::printf("%-21s %10zu\n", "total", records.size());
  std::printf("%-21s %10llu\n", "image bytes", image_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::listing;
  const char* path = nullptr;
  bool options_done = false;
  bool mode_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" is a file name, not an option, and after "--" so is every argument, which lets
    // names starting with a dash through.
    if (!options_done && a[0] == '-' && a[1] != '\0') {
      Mode m;
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
        continue;
      } else if (std::strcmp(a, "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (std::strcmp(a, "--offsets") == 0) {
        m = Mode::offsets;
      } else if (std::strcmp(a, "--summary") == 0) {
        m = Mode::summary;
      } else if (std::strcmp(a, "--raw") == 0) {
        m = Mode::raw;
      } else {
        return usage_error((std::string("unknown option ") + a).c_str());
      }
      // Also refuses the same mode given twice.
      if (mode_given) return usage_error("only one of --offsets, --summary and --raw");
      mode = m;
      mode_given = true;
      continue;
    }
    if (path) return usage_error("only one FILE");
    path = a;
  }
  if (!path) return usage_error("no FILE");

  std::vector<uint8_t> bytes;
  if (!read_whole(path, bytes)) {
    std::fprintf(stderr, "kfodump: %s: cannot read the file: %s\n", path, std::strerror(errno));
    return 1;
  }
  // A fault in the file does not end the run here: the records in the result are still printed,
  // and result.error is reported last.
  zv::KfoReadResult result = zv::read_kfo(bytes.data(), bytes.size());

  switch (mode) {
    case Mode::listing: {
      std::string text;
      // One state is passed through the records in file order, since a line can depend on earlier
      // ones, such as whether a scope is open.
      zv::ListingState st;
      for (const zv::KfoRecord& r : result.records) zv::list_record(text, r, st);
      put(text);
      break;
    }
    case Mode::offsets: {
      zv::ListingState st;
      for (const zv::KfoRecord& r : result.records) {
        // A fresh string per record keeps the listing texts apart, while st carries on across
        // them.
        std::string text;
        zv::list_record(text, r, st);
        put_with_offset(r, text);
      }
      break;
    }
    case Mode::summary: put_summary(result.records); break;
    case Mode::raw:
      for (const zv::KfoRecord& r : result.records) {
        if (const auto* img = std::get_if<zv::ImageRecord>(&r.rec)) {
          if (img->length) std::fwrite(img->bytes, 1, img->length, stdout);
        }
      }
      break;
  }

  int status = 0;
  // Output is buffered, so a full disk may only show up at the flush. Flushing first also puts the
  // listing ahead of the messages on standard error.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kfodump: cannot write standard output\n");
    status = 1;
  }
  if (result.error) {
    std::fprintf(stderr, "kfodump: %s: %s\n", path, zv::describe(*result.error).c_str());
    status = 1;
  }
  return status;
}
