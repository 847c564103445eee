// TPClient: framing, pairing, event dispatch and the serialized output queue.

#include "host/tp_client.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "json_scan.h"
#include "json_text.h"
#include "logging.h"
#include "platform.h"
#include "plugin.h"

namespace brenlow::host {
namespace {

spdlog::level::level_enum parse_level(std::string_view name) {
  if (name == "DEBUG") return spdlog::level::debug;
  if (name == "INFO") return spdlog::level::info;
  if (name == "WARNING") return spdlog::level::warn;
  if (name == "ERROR") return spdlog::level::err;
  throw std::invalid_argument("unknown log level: " + std::string(name));
}

std::string event_name(TPClient::Event event) {
  switch (event) {
    case TPClient::Event::kConnect: return "connect";
    case TPClient::Event::kInfo: return "info";
    case TPClient::Event::kAction: return "action";
    case TPClient::Event::kConnectorChange: return "connector change";
    case TPClient::Event::kShutdown: return "shutdown";
    case TPClient::Event::kHold: return "hold";
    case TPClient::Event::kBroadcast: return "broadcast";
    case TPClient::Event::kShortConnectorId: return "short connector id";
    case TPClient::Event::kListChange: return "list change";
  }
  return "unknown";
}

/// The client's log file, flushed after every line so that it is complete even
/// when the process is killed. Only the file: the logger's other sink,
/// standard error, is written by its own thread, and waiting for it here would
/// hold the connection's thread behind a slow reader of standard error.
class LineFlushedFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  /// Opens `path` for appending; throws spdlog::spdlog_ex when it cannot.
  explicit LineFlushedFileSink(const std::string& path) { file_.open(path); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    file_.write(line);
    file_.flush();
  }
  void flush_() override { file_.flush(); }

 private:
  spdlog::details::file_helper file_;
};

}  // namespace

const std::string* string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

TPClient::TPClient(std::string plugin_id, std::string logger_name,
                   std::string_view log_level, const std::string& log_file,
                   asio::ip::tcp::endpoint host)
    : plugin_id_(std::move(plugin_id)), host_(std::move(host)) {
  const auto level = parse_level(log_level);
  auto file = std::make_shared<LineFlushedFileSink>(log_file);
  log_ = make_logger(std::move(logger_name), std::move(file));
  log_->set_level(level);
}

TPClient::~TPClient() = default;

asio::ip::tcp::endpoint TPClient::default_host() {
  return {asio::ip::make_address(TP_HOST), TP_PORT};
}

void TPClient::on(Event event, Handler handler) {
  handlers_.emplace_back(event, std::move(handler));
}

void TPClient::map_hold(std::string action_id, std::string down_id, std::string up_id) {
  holds_[std::move(action_id)] = {std::move(down_id), std::move(up_id)};
}

std::error_code TPClient::connect() {
  std::error_code ec;
  socket_.connect(host_, ec);
  if (ec) {
    log_->error("Could not connect to Touch Portal at {}:{}: {}",
                host_.address().to_string(), host_.port(), platform::error_text(ec));
    std::scoped_lock lock(out_mutex_);
    link_ = Link::kClosed;
    return ec;
  }
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  // Writes from other threads must never wait on the host (see send_line).
  socket_.non_blocking(true, ec);
  {
    std::scoped_lock lock(out_mutex_);
    if (link_ == Link::kIdle) link_ = Link::kConnected;
  }
  log_->info("Connected to Touch Portal at {}:{}, pairing as {}",
             host_.address().to_string(), host_.port(), plugin_id_);
  std::string pair = R"({"type":"pair","id":)";
  append_json_string(pair, plugin_id_, /*ascii_only=*/false);
  pair += '}';
  send_line(std::move(pair), /*require_paired=*/false);
  start_read();
  io_.run();
  return {};
}

void TPClient::disconnect() {
  {
    std::scoped_lock lock(out_mutex_);
    if (link_ == Link::kClosed) return;
    link_ = Link::kClosed;
    outbox_.clear();
    held_states_.clear();
  }
  asio::dispatch(io_, [this] { close_socket(); });
}

std::error_code TPClient::createState(std::string_view id, std::string_view desc,
                                      std::string_view value,
                                      std::string_view parent_group) {
  // forceUpdate: a state that exists from an earlier connect shows the
  // initial value again.
  std::string line = R"({"type":"createState","id":)";
  append_json_string(line, id, /*ascii_only=*/false);
  line += R"(,"desc":)";
  append_json_string(line, desc, false);
  line += R"(,"defaultValue":)";
  append_json_string(line, value, false);
  line += R"(,"parentGroup":)";
  append_json_string(line, parent_group, false);
  line += R"(,"forceUpdate":true})";
  return send_line(std::move(line), /*require_paired=*/true);
}

namespace {

std::string state_update_line(std::string_view id, std::string_view value) {
  std::string line;
  line.reserve(48 + id.size() + value.size());
  line += R"({"type":"stateUpdate","id":)";
  append_json_string(line, id, /*ascii_only=*/false);
  line += R"(,"value":)";
  append_json_string(line, value, false);
  line += "}\n";
  return line;
}

}  // namespace

std::error_code TPClient::stateUpdate(std::string_view id, std::string_view value) {
  std::string line = state_update_line(id, value);
  std::scoped_lock lock(out_mutex_);
  if (auto ec = link_error_locked(/*require_paired=*/true)) return ec;
  auto held = held_states_.find(id);
  if (outbox_.size() + line.size() <= MAX_BACKLOG_BYTES) {
    // Newer than what was held for it.
    if (held != held_states_.end()) held_states_.erase(held);
    return queue_locked(std::move(line));
  }
  if (held != held_states_.end()) {
    held->second.assign(value);
    return {};
  }
  if (held_states_.size() >= MAX_HELD_STATES) return ClientError::backlog_full;
  if (held_states_.empty()) {
    log_->warn(
        "Touch Portal is not reading fast enough: the latest text of each state is held "
        "until it does");
  }
  held_states_.emplace(std::string(id), std::string(value));
  return {};
}

std::error_code TPClient::connectorUpdate(std::string_view connector_id, int value) {
  std::string long_id = "pc_" + plugin_id_ + "_";
  long_id += connector_id;
  std::string line = R"({"type":"connectorUpdate",)";
  {
    std::scoped_lock lock(out_mutex_);
    if (auto it = short_id_index_.find(long_id); it != short_id_index_.end()) {
      line += R"("shortId":)";
      append_json_string(line, it->second->short_id, /*ascii_only=*/false);
    } else {
      line += R"("connectorId":)";
      append_json_string(line, long_id, /*ascii_only=*/false);
    }
  }
  line += R"(,"value":)";
  line += std::to_string(value);
  line += '}';
  return send_line(std::move(line), /*require_paired=*/true);
}

std::error_code TPClient::choiceUpdate(std::string_view id,
                                       std::span<const std::string> values,
                                       std::string_view instance_id) {
  std::string line = R"({"type":"choiceUpdate","id":)";
  append_json_string(line, id, /*ascii_only=*/false);
  if (!instance_id.empty()) {
    line += R"(,"instanceId":)";
    append_json_string(line, instance_id, false);
  }
  line += R"(,"value":[)";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    append_json_string(line, values[i], false);
  }
  line += "]}";
  return send_line(std::move(line), /*require_paired=*/true);
}

std::error_code TPClient::showNotification(std::string_view id, std::string_view title,
                                           std::string_view msg,
                                           std::string_view option_id,
                                           std::string_view option_title) {
  std::string line = R"({"type":"showNotification","notificationId":)";
  append_json_string(line, id, /*ascii_only=*/false);
  line += R"(,"title":)";
  append_json_string(line, title, false);
  line += R"(,"msg":)";
  append_json_string(line, msg, false);
  line += R"(,"options":[{"id":)";
  append_json_string(line, option_id, false);
  line += R"(,"title":)";
  append_json_string(line, option_title, false);
  line += "}]}";
  return send_line(std::move(line), /*require_paired=*/true);
}

std::error_code TPClient::send_line(std::string line, bool require_paired) {
  line += '\n';
  std::scoped_lock lock(out_mutex_);
  if (auto ec = link_error_locked(require_paired)) return ec;
  // What is queued is whole lines, apart from the rest of one that the
  // socket took in part, which must still be finished.
  if (outbox_.size() + line.size() > MAX_BACKLOG_BYTES) return ClientError::backlog_full;
  return queue_locked(std::move(line));
}

std::error_code TPClient::link_error_locked(bool require_paired) const {
  if (link_ == Link::kClosed) return ClientError::disconnected;
  if (link_ == Link::kIdle || (require_paired && link_ != Link::kPaired)) {
    return ClientError::not_paired;
  }
  return {};
}

std::error_code TPClient::queue_locked(std::string line) {
  outbox_ += line;
  if (writing_ || batches_ > 0) return {};
  return write_outbox();
}

void TPClient::release_held_locked() {
  if (held_states_.empty() || link_ != Link::kPaired) return;
  for (auto it = held_states_.begin(); it != held_states_.end();) {
    std::string line = state_update_line(it->first, it->second);
    if (outbox_.size() + line.size() > MAX_BACKLOG_BYTES) return;
    outbox_ += line;
    it = held_states_.erase(it);
  }
  log_->info("Touch Portal reads again: the held states are sent");
}

void TPClient::begin_batch() {
  std::scoped_lock lock(out_mutex_);
  ++batches_;
}

void TPClient::end_batch() {
  std::scoped_lock lock(out_mutex_);
  if (--batches_ > 0 || writing_ || outbox_.empty() || link_ == Link::kClosed) return;
  write_outbox();  // a failure ends the connection on its read side
}

std::error_code TPClient::write_outbox() {
  // Written from the calling thread, which saves waking the connection's
  // thread. The socket is non-blocking, so this never waits; what it does not
  // take now is left to the connection's thread. Asio promises only that
  // synchronous sends and receives are safe with each other; this send runs
  // beside the connection thread's asynchronous read. That is sound here
  // because the socket was made non-blocking before the first read, so
  // starting a read leaves the socket's state alone (Asio then skips setting
  // its own non-blocking flag) and this call is one send() on the descriptor.
  // out_mutex_ keeps it apart from the asynchronous writes and the close.
  std::error_code ec;
  const std::size_t n = socket_.write_some(asio::buffer(outbox_), ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
    outbox_.clear();
    return ec;  // the connection is failing; its read side ends it
  }
  outbox_.erase(0, n);
  // Room again: what was held goes next, by the connection's thread.
  release_held_locked();
  if (!outbox_.empty()) {
    writing_ = true;
    asio::post(io_, [this] { start_write(); });
  }
  return {};
}

void TPClient::start_write() {
  {
    std::scoped_lock lock(out_mutex_);
    // The last write has ended: its room goes to what was held first.
    release_held_locked();
    if (link_ == Link::kClosed || outbox_.empty()) {
      writing_ = false;
      return;
    }
    sending_.swap(outbox_);
    outbox_.clear();
  }
  asio::async_write(socket_, asio::buffer(sending_),
                    [this](const std::error_code& ec, std::size_t) {
                      if (ec) {
                        // The read side sees the same failure and ends the
                        // connection; nothing more is written.
                        std::scoped_lock lock(out_mutex_);
                        writing_ = false;
                        return;
                      }
                      start_write();
                    });
}

void TPClient::start_read() {
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      [this](const std::error_code& ec, std::size_t n) { on_read(ec, n); });
}

void TPClient::on_read(const std::error_code& ec, std::size_t n) {
  if (ec) {
    end_connection(ec);
    return;
  }
  {
    // The commands of these lines go out before the log writer is woken.
    LogBatch log_batch;
    if (!handle_chunk(std::string_view(read_buffer_.data(), n))) return;
  }
  start_read();
}

bool TPClient::handle_chunk(std::string_view data) {
  while (!data.empty()) {
    const auto end = data.find('\n');
    const auto piece = data.substr(0, end);
    if (!dropping_line_) {
      if (partial_line_.size() + piece.size() > MAX_LINE_BYTES) {
        log_->warn("Dropping a message from Touch Portal longer than {} bytes",
                   MAX_LINE_BYTES);
        partial_line_.clear();
        dropping_line_ = true;
      } else {
        partial_line_.append(piece);
      }
    }
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
    if (!dropping_line_) {
      handle_line(partial_line_);  // keeps the buffer's capacity for the next line
      partial_line_.clear();
    }
    dropping_line_ = false;
    std::scoped_lock lock(out_mutex_);
    if (link_ == Link::kClosed) return false;
  }
  return true;
}

// A line the scanner takes is one the library's parser below would take too,
// with the same bound on nesting.
static_assert(TPClient::MAX_JSON_DEPTH == JsonScan::MAX_DEPTH);

void TPClient::handle_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return;
  // Nearly every line is an object that the scanner takes, and its tree is
  // built from the scan, without the callbacks of the library's parser below.
  if (scan_.scan(line) == JsonScan::Kind::kObject) {
    handle_message(scan_.to_json());
    return;
  }
  // The rest, and every line to refuse: the JSON library's parser. Values nested
  // deeper than MAX_JSON_DEPTH are discarded as they are met, and the line
  // with them, so that no later step (copying, printing) recurses without
  // limit on hostile input. The parser itself does not recurse.
  bool too_deep = false;
  auto message = nlohmann::json::parse(
      line,
      [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= static_cast<int>(MAX_JSON_DEPTH)) {
          too_deep = true;
        }
        return !too_deep;
      },
      /*allow_exceptions=*/false);
  if (too_deep) {
    log_->warn("Ignoring a message from Touch Portal nested deeper than {} levels",
               MAX_JSON_DEPTH);
    return;
  }
  if (!message.is_object()) {
    log_->warn("Ignoring a message from Touch Portal that is not a JSON object");
    return;
  }
  handle_message(message);
}

void TPClient::handle_message(const nlohmann::json& message) {
  if (auto it = message.find("pluginId"); it != message.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>() != plugin_id_) {
      return;  // another plugin's message
    }
  }
  const std::string* type = string_member(message, "type");
  if (type == nullptr) return;

  if (*type == "info") {
    {
      std::scoped_lock lock(out_mutex_);
      if (link_ == Link::kConnected) link_ = Link::kPaired;
    }
    const std::string* version = string_member(message, "tpVersionString");
    log_->info("Paired with Touch Portal {}", escape_for_log(version ? *version : ""));
    raise({Event::kConnect, Event::kInfo}, message);
  } else if (*type == "action") {
    raise({Event::kAction}, message);
  } else if (*type == "down" || *type == "up") {
    const std::string* action_id = string_member(message, "actionId");
    if (action_id == nullptr) return;
    auto hold = holds_.find(*action_id);
    if (hold == holds_.end()) {
      raise({Event::kHold}, message);
      return;
    }
    nlohmann::json action = message;
    action["type"] = "action";
    action["actionId"] = *type == "down" ? hold->second.down_id : hold->second.up_id;
    raise({Event::kAction}, action);
  } else if (*type == "connectorChange") {
    raise({Event::kConnectorChange}, message);
  } else if (*type == "shortConnectorIdNotification") {
    if (handle_short_connector_id(message)) raise({Event::kShortConnectorId}, message);
  } else if (*type == "broadcast") {
    raise({Event::kBroadcast}, message);
  } else if (*type == "listChange") {
    raise({Event::kListChange}, message);
  } else if (*type == "closePlugin") {
    log_->info("Touch Portal asked the plugin to close");
    raise({Event::kShutdown}, message);
    disconnect();
  }
  // Every other type (settings, ...) is not for us.
}

bool TPClient::handle_short_connector_id(const nlohmann::json& message) {
  const std::string* connector_id = string_member(message, "connectorId");
  const std::string* short_id = string_member(message, "shortId");
  if (connector_id == nullptr || short_id == nullptr || connector_id->empty() ||
      short_id->empty() || short_id->size() > MAX_CONNECTOR_ID_BYTES) {
    log_->warn(
        "Ignoring a short connector id from Touch Portal without a connector id and a "
        "short id of 1 to {} bytes",
        MAX_CONNECTOR_ID_BYTES);
    return false;
  }
  {
    std::scoped_lock lock(out_mutex_);
    remember_short_id_locked(*connector_id, *short_id);
  }
  log_->info("Connector {} has the short id {}", escape_for_log(*connector_id),
             escape_for_log(*short_id));
  return true;
}

void TPClient::remember_short_id_locked(const std::string& connector_id,
                                        const std::string& short_id) {
  if (auto known = short_id_index_.find(connector_id); known != short_id_index_.end()) {
    // Announced again: the new short id, and the most recent.
    auto entry = known->second;
    short_id_bytes_ = short_id_bytes_ - entry->short_id.size() + short_id.size();
    entry->short_id = short_id;
    short_ids_.splice(short_ids_.end(), short_ids_, entry);
  } else {
    short_ids_.push_back({connector_id, short_id});
    short_id_index_.emplace(short_ids_.back().connector_id, std::prev(short_ids_.end()));
    short_id_bytes_ += connector_id.size() + short_id.size();
  }
  // The newest always stays: a line, and so one id, is far below the bytes
  // bound.
  static_assert(MAX_LINE_BYTES < MAX_SHORT_CONNECTOR_ID_BYTES);
  while (short_ids_.size() > MAX_SHORT_CONNECTOR_IDS ||
         short_id_bytes_ > MAX_SHORT_CONNECTOR_ID_BYTES) {
    const ShortId& oldest = short_ids_.front();
    short_id_bytes_ -= oldest.connector_id.size() + oldest.short_id.size();
    short_id_index_.erase(oldest.connector_id);
    short_ids_.pop_front();
  }
}

void TPClient::raise(std::initializer_list<Event> events, const nlohmann::json& payload) {
  for (const auto& [event, handler] : handlers_) {
    if (std::find(events.begin(), events.end(), event) == events.end()) continue;
    try {
      handler(payload);
    } catch (const std::exception& e) {
      log_->error("Error in the {} handler: {}", event_name(event), e.what());
    }
  }
}

void TPClient::end_connection(const std::error_code& ec) {
  {
    std::scoped_lock lock(out_mutex_);
    if (link_ == Link::kClosed) return;  // disconnect() closed it
  }
  if (ec == asio::error::eof) {
    log_->warn("Touch Portal closed the connection");
  } else {
    log_->error("Connection to Touch Portal lost: {}", platform::error_text(ec));
  }
  // Touch Portal may exit without closePlugin: the plugin shuts down all the same.
  raise({Event::kShutdown}, nlohmann::json{{"type", "closePlugin"}});
  disconnect();
}

void TPClient::close_socket() {
  // link_ is kClosed already, so no write_some can start any more, and none
  // is running: they hold out_mutex_, which disconnect() took to close the link.
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace brenlow::host
