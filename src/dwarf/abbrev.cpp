#include "dwarf/abbrev.h"

#include "dwarf/attribute_steps.h"
#include "dwarf/dwarf.h"
#include "base/error.h"
#include "dwarf/reader.h"

namespace zv {

void AbbrevStore::init() {
  starts_.assign(1, 0);
  table_count_ = 0;
  selected_ = 0;
  table_added_ = 0;
  pool_.clear();
  step_cache_.clear();
  abbreviations_.clear();
  shapes_.clear();
  dense_.clear();
  dense_start_.clear();
  sparse_.clear();
  by_start_.clear();
  by_start_.emplace(0, 0);
}

void AbbrevStore::free() {
  init();
  pool_.shrink_to_fit();
  step_cache_.shrink_to_fit();
  starts_.shrink_to_fit();
  abbreviations_.shrink_to_fit();
  dense_.shrink_to_fit();
  dense_start_.shrink_to_fit();
  std::unordered_map<std::string_view, uint32_t>().swap(shapes_);
}

void AbbrevStore::reserve_for(uint32_t section_size) {
  // An abbreviation takes at least four bytes (code, tag, children flag,
  // the closing pair).
  dense_.reserve(section_size / 4);
}

Abbreviation AbbrevStore::steps_of(uint32_t tag, uint8_t children, const AttrSpec* specs, uint8_t count,
                                   bool modern) {
  Abbreviation a;
  a.tag = tag;
  a.has_children = children;
  a.first = static_cast<uint32_t>(pool_.size());
  uint8_t steps = 0;
  for (uint8_t i = 0; i < count; ++i) {
    AttrSpec spec;
    if (specs[i].attribute < kCachedAttributes && specs[i].form < kCachedForms) {
      if (step_cache_.empty()) {
        AttrSpec unknown;
        unknown.store = 0xFF;
        step_cache_.assign(kCachedAttributes * kCachedForms, unknown);
      }
      AttrSpec& known = step_cache_[specs[i].attribute * kCachedForms + specs[i].form];
      if (known.store == 0xFF) known = compile_attribute(specs[i].attribute, specs[i].form, modern);
      spec = known;
    } else {
      spec = compile_attribute(specs[i].attribute, specs[i].form, modern);
    }
    spec.implicit_value = specs[i].implicit_value;
    // Fewer steps for the walk: each costs a jump on its kinds. A flag that
    // is present takes no bytes.
    if ((spec.read == rd::fixed || spec.read == rd::present || spec.read == rd::implicit) && spec.store == st::none &&
        !spec.reference) {
      if (steps == 0) {
        a.lead_skip = static_cast<uint16_t>(a.lead_skip + spec.width);
        continue;
      }
      if (pool_.back().skip_after + spec.width <= 0xFF) {
        pool_.back().skip_after = static_cast<uint8_t>(pool_.back().skip_after + spec.width);
        continue;
      }
    }
    pool_.push_back(spec);
    ++steps;
  }
  a.count = steps;
  return a;
}

void AbbrevStore::table_start(DwarfReader& run, uint32_t offset) {
  ++table_count_;
  if (table_count_ >= kMaxTables) {
    run.console.write("\ncompileunit overflow.\n");
    error_exit(err::undefined_symbol);
  }
  starts_.push_back(offset);
  table_added_ = 0;
  by_start_.emplace(offset, table_count_);  // an earlier table at the same offset wins
}

void AbbrevStore::add(DwarfReader& run, uint32_t code, std::string_view shape, uint32_t tag, uint8_t children,
                      const AttrSpec* specs, uint8_t count) {
  // Tables without dense codes of their own get an empty stretch.
  while (dense_start_.size() <= table_count_) dense_start_.push_back(static_cast<uint32_t>(dense_.size()));
  const uint32_t start = dense_start_[table_count_];
  const uint32_t dense_size = static_cast<uint32_t>(dense_.size()) - start;
  // A later duplicate code is never found.
  if (code < dense_size && dense_[start + code] != kNone) return;
  if (!sparse_.empty() && sparse_.count(key(table_count_, code)) != 0) return;

  const auto [it, is_new] = shapes_.try_emplace(shape, static_cast<uint32_t>(abbreviations_.size()));
  if (is_new) abbreviations_.push_back(steps_of(tag, children, specs, count, run.opt.dwarf5));
  const uint32_t index = it->second;
  if (code < dense_size || code <= 2 * table_added_ + kDenseSlack) {
    if (code >= dense_size) dense_.resize(start + code + 1, kNone);
    dense_[start + code] = index;
  } else {
    sparse_.emplace(key(table_count_, code), index);
  }
  ++table_added_;
  dense_ahead_.at(dense_.data() + dense_.size(), dense_.data() + dense_.capacity());
}

void AbbrevStore::select(DwarfReader& run, uint32_t offset) {
  auto it = by_start_.find(offset);
  if (it == by_start_.end()) {
    run.console.raw("\ncompile unit number error.\n");
    error_exit(err::undefined_symbol);
  }
  selected_ = it->second;
}

const Abbreviation& AbbrevStore::find_other(DwarfReader& run, uint32_t code) const {
  const Abbreviation* a = sparse_find(code);
  if (!a) {
    run.console.raw("\nTAG decode error.\n");
    error_exit(err::undefined_symbol);
  }
  return *a;
}

const Abbreviation* AbbrevStore::sparse_find(uint32_t code) const {
  auto it = sparse_.find(key(selected_, code));
  return it == sparse_.end() ? nullptr : &abbreviations_[it->second];
}

// An unknown table yields 0, which is also the start of table 0.
uint32_t AbbrevStore::table_start_offset(uint32_t table) const {
  return table < starts_.size() ? starts_[table] : 0;
}

void read_abbreviations(DwarfReader& run) {
  Input& in = run.in;
  AbbrevStore& store = run.abbrev;
  const uint32_t size = run.elf.sections.abbrev.size;
  const SectionReading reading(in, SectionReading::Stream::block, ".debug_abbrev", run.elf.sections.abbrev.offset);
  // The section's bytes, for the shapes of its abbreviations.
  const uint8_t* section = in.data() + run.elf.sections.abbrev.offset;
  uint64_t pos = 0;
  bool terminator_seen = false;
  bool first_table_code1 = false;

  // An abbreviation that runs past the end of the section is a corrupt
  // section: reading on would take its pairs from whatever follows.
  auto check_inside = [&] {
    if (pos > size) error_exit(err::format, "abbreviation past the section");
  };

  // Built once: every abbreviation fills what it uses.
  AttrSpec specs[AbbrevStore::kMaxPairs];
  while (pos < size) {
    const uint32_t p = static_cast<uint32_t>(pos);
    uint32_t code;
    pos += in.block_read_uleb128(code);
    if (code == 0) {
      store.table_start(run, p + 1);
      terminator_seen = true;
      continue;
    }
    const uint32_t shape_start = static_cast<uint32_t>(pos);
    uint32_t tag;
    pos += in.block_read_uleb128(tag);
    if (code == 1) {
      if (p == 0) {
        first_table_code1 = true;
      } else if (!terminator_seen && first_table_code1) {
        // Tables not separated by 0 codes: every code 1 begins one.
        store.table_start(run, p);
      }
    }
    uint8_t children = static_cast<uint8_t>(in.block_read(1));
    pos += 1;
    check_inside();

    unsigned count = 0;
    for (;;) {
      uint32_t attribute, form;
      pos += in.block_read_uleb128(attribute);
      pos += in.block_read_uleb128(form);
      check_inside();
      if (attribute == 0 && form == 0) break;
      // DWARF 5: the value of every DIE of the abbreviation follows the form.
      int32_t implicit_value = 0;
      if (form == dw::FORM_implicit_const && run.opt.dwarf5) {
        pos += in.block_read_sleb128(implicit_value);
        check_inside();
      }
      if (count == AbbrevStore::kMaxPairs) {
        run.console.write("\nover32 AT error.\n");
        error_exit(err::format, "more than 32 pairs");
      }
      specs[count] = {attribute, form};
      specs[count++].implicit_value = static_cast<uint32_t>(implicit_value);
    }
    const std::string_view shape(reinterpret_cast<const char*>(section) + shape_start,
                                 static_cast<size_t>(pos - shape_start));
    store.add(run, code, shape, tag, children, specs, static_cast<uint8_t>(count));
  }
}

}  // namespace zv
