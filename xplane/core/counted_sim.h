// CountedSim: the Sim as the peer's parts use it. Every call is forwarded to
// the simulator; on the way it knows when one of the peer's own command
// calls is under way (X-Plane calls a command's handlers from inside
// XPLMCommandOnce/Begin/End, and learning must not report what brenlow.xpl
// ran itself), and it counts the dataref reads since the count was last
// reset (learning keeps a whole frame's reads within its budget).
//
// Allocates nothing. X-Plane's main thread only.

#ifndef BRENLOW_XPLANE_CORE_COUNTED_SIM_H_
#define BRENLOW_XPLANE_CORE_COUNTED_SIM_H_

#include <filesystem>
#include <optional>
#include <string_view>

#include "xplane/core/sim.h"

namespace brenlow::xplane::detail {

class CountedSim : public Sim {
 public:
  /// `sim` must outlive this.
  explicit CountedSim(Sim& sim) : sim_(sim) {}
  CountedSim(const CountedSim&) = delete;
  CountedSim& operator=(const CountedSim&) = delete;

  /// Whether a command_once, command_begin or command_end of the peer's is
  /// under way (its handlers are being called).
  bool running_own_command() const { return own_ > 0; }
  /// Reads since the last reset_reads().
  int reads() const { return reads_; }
  void reset_reads() { reads_ = 0; }

  Ref find_command(const char* name) override { return sim_.find_command(name); }
  Ref find_dataref(const char* name) override { return sim_.find_dataref(name); }
  void command_once(Ref command) override {
    const Own own(own_);
    sim_.command_once(command);
  }
  void command_begin(Ref command) override {
    const Own own(own_);
    sim_.command_begin(command);
  }
  void command_end(Ref command) override {
    const Own own(own_);
    sim_.command_end(command);
  }
  std::optional<double> read(Ref dataref, int index) override {
    ++reads_;
    return sim_.read(dataref, index);
  }
  std::optional<double> read(Ref dataref, int index, int types) override {
    ++reads_;
    return sim_.read(dataref, index, types);
  }
  void write(Ref dataref, int index, double value) override {
    sim_.write(dataref, index, value);
  }
  int array_size(Ref dataref, int types) override {
    return sim_.array_size(dataref, types);
  }
  int dataref_types(Ref dataref) override { return sim_.dataref_types(dataref); }
  bool is_good(Ref dataref) override { return sim_.is_good(dataref); }
  bool can_write(Ref dataref) override { return sim_.can_write(dataref); }
  double now() override { return sim_.now(); }
  void log(std::string_view line) override { sim_.log(line); }
  std::filesystem::path xplane_folder() override { return sim_.xplane_folder(); }
  bool has_dataref_list() override { return sim_.has_dataref_list(); }
  int count_datarefs() override { return sim_.count_datarefs(); }
  void datarefs_by_index(int offset, int count, Ref* out) override {
    sim_.datarefs_by_index(offset, count, out);
  }
  DatarefInfo dataref_info(Ref dataref) override { return sim_.dataref_info(dataref); }
  void watch_command(Ref command, CommandWatch* watch) override {
    sim_.watch_command(command, watch);
  }
  void unwatch_command(Ref command, CommandWatch* watch) override {
    sim_.unwatch_command(command, watch);
  }

 private:
  // Counts the calls under way; an exception (none is expected) still
  // undoes its count.
  class Own {
   public:
    explicit Own(int& depth) : depth_(depth) { ++depth_; }
    ~Own() { --depth_; }
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;

   private:
    int& depth_;
  };

  Sim& sim_;
  int own_ = 0;
  int reads_ = 0;
};

}  // namespace brenlow::xplane::detail

#endif  // BRENLOW_XPLANE_CORE_COUNTED_SIM_H_
