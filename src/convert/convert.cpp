// What the walk hands the converters: each DIE (routed in dispatch.cpp,
// kept apart so that the routing stays one function), the ends of levels,
// the converters' tables and the line programs read ahead.
#include "convert/convert.h"

namespace zv {

namespace {

// The work that waited for the end of a level's children.
void run_close_action(ConvertContext& run, int32_t level) {
  WalkState& w = run.walk;
  switch (w.close_action[level]) {
    case close::function:
      run.writer.write_endlocal(w.scope_end[level] - 1);
      --w.function_depth;
      close_function_type(run);
      break;
    case close::block:
      run.writer.write_endlocal(w.scope_end[level] - 1);
      --w.function_depth;
      break;
    case close::array: {
      TypeRecord r;
      r.type = tc::TYPEDEF;
      r.selfix = run.types.take();
      r.typeix = static_cast<uint32_t>(w.pending_element_type);
      run.writer.write_type(r);
      break;
    }
    case close::struct_:
      if (run.opt.ex) {
        struct_stack_pop_ex(run);
      } else {
        struct_stack_pop(run);
      }
      break;
    case close::enumeration:
      if (run.opt.ex) {
        enumeration_close_ex(run);
      } else {
        enumeration_close(run);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void ConvertContext::set_up_tables() {
  pending_publics.clear();
  abstract.clear();
  abstract.set_name_sources(reinterpret_cast<const char*>(in.data()), in.size());
  members.clear();
  structs.init();
  if (opt.ex) pool.init();
  files.clear();
}

void ConvertContext::release_tables() {
  files.clear();
  if (opt.ex) pool.free();
  structs.free();
  members.clear();
  pending_publics.clear();
  abstract.clear();
}

void ConvertContext::start_lines_ahead() {
  ahead_.emplace(in, elf.sections, writer.mode, opt.noline, opt.dwarf5);
  line_ahead = &*ahead_;
}

void ConvertContext::stop_lines_ahead() {
  line_ahead = nullptr;
  ahead_.reset();
}

void ConvertContext::begin_unit() {
  if (opt.ex) pool.new_unit();
}

void ConvertContext::convert_die() { dispatch_die(*this); }

void ConvertContext::close_level(int32_t level) { run_close_action(*this, level); }

}  // namespace zv
