// TouchPortalSink: the Touch Portal operations the plugin needs: declaring a
// state, setting its value, moving a connector's sliders, and filling an
// action's lists. TPClient
// implements it; StateMemory stands in front of it to remember what each
// state shows; tests record through it.

#ifndef BRENLOW_HOST_TOUCH_PORTAL_SINK_H_
#define BRENLOW_HOST_TOUCH_PORTAL_SINK_H_

#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace brenlow::host {

class TouchPortalSink {
 public:
  virtual ~TouchPortalSink() = default;

  /// Declares the state `id` on the host with a description, its initial
  /// value and the group it is listed under in the host's menus. Returns the
  /// reason when the request cannot be handed to the host.
  virtual std::error_code createState(std::string_view id, std::string_view desc,
                                      std::string_view value,
                                      std::string_view parent_group) = 0;

  /// Removes the state `id`, created by createState, from the host. Returns
  /// the reason when the request cannot be handed to the host.
  virtual std::error_code removeState(std::string_view id) = 0;

  /// Sets the value the state `id` shows. Callable from any thread. Returns the
  /// reason when the update cannot be handed to the host; the caller logs it.
  virtual std::error_code stateUpdate(std::string_view id, std::string_view value) = 0;

  /// Moves the sliders of the connector `connector_id` (its id in entry.tp,
  /// with its data when it has any) to `value`, 0 to 100. Callable from any
  /// thread. Every call is sent: Touch Portal flags redundant updates, so
  /// callers send only changes. Returns the reason when the update cannot be
  /// handed to the host; the caller logs it.
  virtual std::error_code connectorUpdate(std::string_view connector_id, int value) = 0;

  /// Sets the choices of the action data list `id` to `values`, in order:
  /// in every instance of its action when `instance_id` is empty, else only
  /// in the instance being edited that Touch Portal named so. Callable from
  /// any thread. Returns the reason when the update cannot be handed to the
  /// host; the caller logs it.
  virtual std::error_code choiceUpdate(std::string_view id,
                                       std::span<const std::string> values,
                                       std::string_view instance_id) = 0;

  /// Between begin_batch() and end_batch() the lines of the calling thread's
  /// requests may be held and handed to the host together at end_batch(), in
  /// order: for a burst of updates handled at once. end_batch() follows on the
  /// same thread, soon (use Batch).
  virtual void begin_batch() {}
  virtual void end_batch() {}

  /// begin_batch() for the scope's lifetime.
  class Batch {
   public:
    explicit Batch(TouchPortalSink& sink) : sink_(sink) { sink_.begin_batch(); }
    ~Batch() { sink_.end_batch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    TouchPortalSink& sink_;
  };
};

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_TOUCH_PORTAL_SINK_H_
