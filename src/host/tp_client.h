// TPClient: the plugin's connection to Touch Portal.
//
// Touch Portal listens on TCP 127.0.0.1:12136 and speaks one UTF-8 JSON object
// per line in both directions. The client pairs as its plugin id, turns the
// host's messages into events (connect, info, action, connector change,
// shutdown) and sends the plugin's createState, stateUpdate and connectorUpdate
// lines.
//
// Threads: connect() runs the connection on the calling thread, and every
// handler runs there, one message at a time. createState, stateUpdate,
// connectorUpdate and disconnect may be called from any thread: lines are
// written under a mutex, whole lines in order, so they never interleave; what
// the socket cannot take at once is queued and written by the connection's
// thread. Nothing blocks on the host: when it stops reading, the queue stops
// growing at MAX_BACKLOG_BYTES and further lines fail, but for a state's
// update: the latest text of each state that did not fit is held (at most
// MAX_HELD_STATES states) and queued once the queue has room again, so that
// the host ends up showing what the plugin last said. A held state counts as
// sent.

#ifndef BRENLOW_HOST_TP_CLIENT_H_
#define BRENLOW_HOST_TP_CLIENT_H_

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/client_error.h"
#include "host/touch_portal_sink.h"
#include "json_scan.h"

namespace spdlog {
class logger;
}  // namespace spdlog

namespace brenlow::host {

/// The text member `key` of a message from Touch Portal; nullptr when it is
/// absent or not a text.
const std::string* string_member(const nlohmann::json& object, const char* key);

class TPClient : public TouchPortalSink {
 public:
  /// Events raised by host messages. "info" raises kConnect and then kInfo;
  /// "action" raises kAction; "connectorChange" (a slider moved) raises
  /// kConnectorChange; "closePlugin", and the host closing the connection,
  /// raise kShutdown. "down" and "up" of a held action that map_hold() does
  /// not map raise kHold with the message as it came (its "type" tells which);
  /// "broadcast" (e.g. a page change) raises kBroadcast; a short connector id
  /// that was taken raises kShortConnectorId after the client has stored it;
  /// "listChange" (the user chose in an action's list while editing it)
  /// raises kListChange.
  enum class Event {
    kConnect,
    kInfo,
    kAction,
    kConnectorChange,
    kShutdown,
    kHold,
    kBroadcast,
    kShortConnectorId,
    kListChange
  };
  using Handler = std::function<void(const nlohmann::json& payload)>;

  /// A line longer than this is dropped, with a warning, up to its line feed.
  static constexpr std::size_t MAX_LINE_BYTES = 1 << 20;
  /// A line whose JSON is nested deeper than this is dropped, with a warning.
  static constexpr std::size_t MAX_JSON_DEPTH = 64;
  /// Queued output beyond which createState, stateUpdate and connectorUpdate
  /// fail.
  static constexpr std::size_t MAX_BACKLOG_BYTES = 4 << 20;
  /// States whose latest text is held while the queue is full; an update of
  /// a further state fails.
  static constexpr std::size_t MAX_HELD_STATES = 1024;
  /// Short connector ids remembered at most, and the bytes of their long and
  /// short ids together: a new one beyond either makes the client forget the
  /// least recently announced, never refuse the new one. Short ids exist for
  /// connectors whose long id is longer than a connectorUpdate may name (200
  /// characters), so a long id is taken at any length a line carries; 1,024
  /// pairs of ids of up to 4 KiB fit (a user who edits a slider's fields
  /// makes a new long id each time).
  static constexpr std::size_t MAX_SHORT_CONNECTOR_IDS = 1024;
  static constexpr std::size_t MAX_SHORT_CONNECTOR_ID_BYTES = 4 << 20;
  /// The longest short id taken, as connectorUpdate sends it back.
  static constexpr std::size_t MAX_CONNECTOR_ID_BYTES = 200;

  /// Opens the client's own log, `log_file` (appended to), under `logger_name`
  /// at `log_level` ("DEBUG", "INFO", "WARNING" or "ERROR"); the log also goes
  /// to standard error. Throws std::exception when the log file cannot be
  /// opened or the level is unknown; no socket is opened then.
  TPClient(std::string plugin_id, std::string logger_name, std::string_view log_level,
           const std::string& log_file, asio::ip::tcp::endpoint host = default_host());
  ~TPClient() override;
  TPClient(const TPClient&) = delete;
  TPClient& operator=(const TPClient&) = delete;

  static asio::ip::tcp::endpoint default_host();

  /// Registers `handler` for `event`. Handlers of one message run in the order
  /// of registration. REQUIRES: connect() has not been called.
  void on(Event event, Handler handler);

  /// Raises `down` of the held action `action_id` as an action event with the
  /// id `down_id`, and its `up` as one with `up_id`. Other actions' down and up
  /// messages raise kHold. REQUIRES: connect() has not been called.
  void map_hold(std::string action_id, std::string down_id, std::string up_id);

  /// Connects, pairs and runs the connection on the calling thread until it
  /// ends (disconnect(), closePlugin or the host closing it). Returns the
  /// error when the host cannot be reached; it is logged. Call once.
  std::error_code connect();

  /// Ends the connection so that connect() returns. Any thread; idempotent.
  void disconnect();

  std::error_code createState(std::string_view id, std::string_view desc,
                              std::string_view value,
                              std::string_view parent_group) override;
  std::error_code stateUpdate(std::string_view id, std::string_view value) override;
  /// Addresses the connector by the short id that Touch Portal announced for
  /// it in this connection (shortConnectorIdNotification), or else by its
  /// long form, "pc_<plugin id>_<connector_id>".
  std::error_code connectorUpdate(std::string_view connector_id, int value) override;
  /// {"type":"choiceUpdate","id":ID,"value":[...]}, with "instanceId" after
  /// the id when `instance_id` is not empty.
  std::error_code choiceUpdate(std::string_view id, std::span<const std::string> values,
                               std::string_view instance_id) override;
  /// Shows a notification with one option:
  /// {"type":"showNotification","notificationId":ID,"title":TITLE,"msg":MSG,
  ///  "options":[{"id":OPTION_ID,"title":OPTION_TITLE}]}. Any thread.
  std::error_code showNotification(std::string_view id, std::string_view title,
                                   std::string_view msg, std::string_view option_id,
                                   std::string_view option_title);
  /// Lines sent while a batch is open, from any thread, are queued and written
  /// together when the last batch ends.
  void begin_batch() override;
  void end_batch() override;

  /// Dispatches one line received from the host, without its line feed.
  /// Runs on the connection thread; public so that tests and fuzzers can feed
  /// it lines directly (then from one thread, with connect() not running).
  void handle_line(std::string_view line);

 private:
  enum class Link { kIdle, kConnected, kPaired, kClosed };

  std::error_code send_line(std::string line, bool require_paired);
  /// The reason a line cannot be sent on the link now, if any. REQUIRES:
  /// out_mutex_ held.
  std::error_code link_error_locked(bool require_paired) const;
  /// Queues `line` and writes it unless a write or a batch is under way.
  /// REQUIRES: out_mutex_ held, the line fits.
  std::error_code queue_locked(std::string line);
  /// Queues the held states' lines that fit. REQUIRES: out_mutex_ held.
  void release_held_locked();
  std::error_code write_outbox();  // REQUIRES: out_mutex_ held, !writing_
  void start_write();              // connection thread
  void start_read();               // connection thread
  void on_read(const std::error_code& ec, std::size_t n);
  bool handle_chunk(std::string_view data);  // false once the link is closed
  void handle_message(const nlohmann::json& message);
  /// Stores the short id; false when the notification was ignored.
  bool handle_short_connector_id(const nlohmann::json& message);
  /// REQUIRES: out_mutex_ held.
  void remember_short_id_locked(const std::string& connector_id,
                                const std::string& short_id);
  void raise(std::initializer_list<Event> events, const nlohmann::json& payload);
  void end_connection(const std::error_code& ec);
  void close_socket();  // connection thread

  // Constant after construction.
  const std::string plugin_id_;
  const asio::ip::tcp::endpoint host_;
  std::shared_ptr<spdlog::logger> log_;

  // Set up before connect(), read by the connection thread.
  std::vector<std::pair<Event, Handler>> handlers_;
  struct HoldIds {
    std::string down_id, up_id;
  };
  std::map<std::string, HoldIds, std::less<>> holds_;

  // Used by the connection thread only.
  asio::io_context io_{1};  // run by one thread only
  asio::ip::tcp::socket socket_{io_};
  std::array<char, 16 * 1024> read_buffer_;
  JsonScan scan_;               // reused for every line
  std::string partial_line_;    // bytes of a line whose line feed is to come
  bool dropping_line_ = false;  // inside a line longer than MAX_LINE_BYTES
  std::string sending_;         // the lines of the write in progress

  // Guarded by out_mutex_.
  std::mutex out_mutex_;
  Link link_ = Link::kIdle;
  std::string outbox_;    // whole lines waiting for the next write
  bool writing_ = false;  // a write is posted or in progress
  int batches_ = 0;       // open batches: hold what is queued
  // State id -> its latest text that did not fit in the queue.
  std::map<std::string, std::string, std::less<>> held_states_;
  // Long connector id ("pc_brenlow_...") -> the short id Touch Portal gave
  // it, least recently announced first; the index views the list's long ids.
  struct ShortId {
    std::string connector_id, short_id;
  };
  std::list<ShortId> short_ids_;
  std::map<std::string_view, std::list<ShortId>::iterator, std::less<>> short_id_index_;
  std::size_t short_id_bytes_ = 0;  // of every id in short_ids_
};

}  // namespace brenlow::host

#endif  // BRENLOW_HOST_TP_CLIENT_H_
