/*
 * Downloads one resource by HTTP GET into a file or a data callback. set_connection has to resolve
 * an address first; download then connects, sets up an engine for this transfer, sends the request
 * and feeds received blocks to the engine. The engine calls back into the downloader, which opens
 * the file, stores the body and notes completion. The shared fields message_started,
 * message_complete, expected_length and received_length let the read loop judge whether a closed
 * connection ended a whole response. A transfer that fails after connecting has its file removed.
 */
#include "net/http_downloader.h"

#include <cstdint>
#include <cstdio>

#include "net/dns_resolve.h"
#include "net/http_data_processor.h"
#include "runtime/clock.h"
#include "runtime/file_open.h"
#include "runtime/files.h"
#include "runtime/report.h"

namespace {

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_http_download);
}

// Valid because download stores its own object as the engine's user_data before any callback can
// run.
krel_http_downloader *owner(void *user_data) {
  return static_cast<krel_http_downloader *>(user_data);
}

int on_close(krel_http_data_processor_oline *, void *user_data) {
  // The closed state this causes also ends the loops in send_request and receive_response, which
  // test the socket on each pass.
  owner(user_data)->socket.close();
  return 1;
}

int on_received(krel_http_data_processor_oline *engine, void *user_data) {
  return owner(user_data)->callback_message_received(engine);
}

int on_complete(krel_http_data_processor_oline *, void *user_data) {
  return owner(user_data)->callback_message_complete();
}

int on_content(krel_http_data_processor_oline *, void *user_data, const char *bytes, int count) {
  return owner(user_data)->callback_content_data_received(bytes, count);
}

// The buffer is ignored because a GET has no body to supply.
int on_tx(krel_http_data_processor_oline *, void *user_data, char *, int) {
  return owner(user_data)->callback_content_body_get_tx_data();
}

int64_t now_milliseconds() {
  // A monotonic clock keeps the idle timeouts right when the system time is changed.
  return krel_monotonic_useconds() / 1000;
}

}  // namespace

int krel_http_downloader::set_connection(const char *host, int32_t port_number, int32_t tls) {
  // Cleared before anything can fail, so that download cannot go on with the address of an earlier
  // host.
  address_resolved = 0;
  address = {};
  if (host == nullptr) {
    report("Error in krel_http_downloader::set_connection(), NULL host name.", krel_log_sanity);
    return 0;
  }
  use_tls = tls;
  port = port_number;
  address_resolved = krel_dns_resolve(host, &address);
  return address_resolved;
}

int krel_http_downloader::download(const char *host, const char *path, const char *name) {
  const char *missing = host == nullptr   ? "Error in krel_http_downloader::download(), NULL host."
                        : path == nullptr ? "Error in krel_http_downloader::download(), NULL path."
                        : name == nullptr ? "Error in krel_http_downloader::download(), NULL destination file name."
                                          : nullptr;
  if (missing != nullptr) {
    report(missing, krel_log_sanity);
    return 0;
  }
  // A transfer has one destination: the body handler prefers the callback, so a file named here
  // would be created but stay empty.
  if (data_callback != nullptr) {
    report("Error in krel_http_downloader::download(), attempt to do file based download after setting data callback.",
           krel_log_sanity);
    return 0;
  }
  // append adds to what is there, so the previous name has to go first. The new name stays set for
  // later calls of the overload without a name.
  file_name.clear();
  file_name.append(name);
  return download(host, path);
}

int krel_http_downloader::download(const char *host, const char *path) {
  if (file_name.length == 0 && data_callback == nullptr) {
    report("Error in krel_http_downloader::download(), NULL destination file name and NULL download data callback.",
           krel_log_sanity);
    return 0;
  }
  if (host == nullptr || path == nullptr) {
    report(host == nullptr ? "Error in krel_http_downloader::download(), NULL host."
                           : "Error in krel_http_downloader::download(), NULL path.",
           krel_log_sanity);
    return 0;
  }
  // Results of an earlier transfer must not count for this one. In particular, a stale
  // file_created would let discard_file delete a file that was downloaded successfully before.
  expected_length = -1;
  received_length = 0;
  message_started = 0;
  message_complete = 0;
  file_created = 0;
  if (!address_resolved) {
    report("Error in krel_http_downloader::download(), no address: set_connection resolved no host.", krel_log_pwarn);
    return 0;
  }
  if (use_tls) {
    // This is the host of the request; the one given to set_connection served to find the address.
    socket.enable_ssl(host);
  } else {
    socket.disable_ssl();
  }
  if (socket.blocking_connect(&address, port, krel_http_download_connect_timeout_ms) < 1) {
    report("Error in krel_http_downloader::download(), connect failed.", krel_log_pwarn);
    socket.close();
    return 0;
  }

  // The engine lives as long as this call, so no parsing state carries over between downloads and
  // its pointer back to this object cannot outlive the transfer.
  krel_http_data_processor_oline engine;
  engine.user_data = this;
  engine.on_close_connection = on_close;
  engine.on_message_received = on_received;
  engine.on_message_complete = on_complete;
  engine.on_content_data = on_content;
  engine.on_get_tx_data = on_tx;
  // Makes the request carry "Connection: close", which fits the single request per connection and
  // lets a response without a length end with the connection.
  engine.close_requested = 1;

  char buffer[krel_http_download_block_size];
  int result = 0;
  if (!engine.start_http_GET(host, path)) {
    report("Error in krel_http_downloader::download(), unable to start HTTP GET?", krel_log_softfail);
  } else if (send_request(engine, buffer)) {
    result = receive_response(engine, buffer);
  }
  socket.close();
  // This one place covers the failures after the connect, so the send, receive and callback steps
  // can return 0 without removing the file themselves.
  if (!result) discard_file();
  return result;
}

// Returns 1 as well when the connection is lost between blocks; receive_response then decides what
// that means for the download.
int krel_http_downloader::send_request(krel_http_data_processor_oline &engine, char *buffer) {
  int64_t last_progress = now_milliseconds();
  while (socket.get_state() & KREL_TCP_CONNECTED) {
    int count = engine.get_output(buffer, krel_http_download_block_size);
    if (count <= 0) return 1;
    int sent = 0;
    while (sent < count) {
      // A write may take part of the block: if 100 of 300 bytes are accepted, the next one starts
      // at offset 100 with 200 left.
      int32_t written = socket.blocking_write(buffer + sent, count - sent, read_wait_milliseconds);
      if (written < 0) {
        report("Error in krel_http_downloader::download(), blocking write failed.", krel_log_softfail);
        return 0;
      }
      // Nothing written is not an error yet. The loop tries again until idle_timeout_milliseconds
      // have passed since the last accepted byte.
      if (written > 0) {
        sent += written;
        last_progress = now_milliseconds();
      } else if (now_milliseconds() - last_progress >= idle_timeout_milliseconds) {
        report("Error in krel_http_downloader::download(), the server takes no data, giving up.", krel_log_softfail);
        return 0;
      }
    }
  }
  return 1;
}

int krel_http_downloader::receive_response(krel_http_data_processor_oline &engine, char *buffer) {
  // Time is counted from the last received block and not from the start, so a slow but steady
  // transfer may take longer than the idle timeout.
  int64_t last_progress = now_milliseconds();
  while (socket.get_state() != KREL_TCP_CLOSED) {
    int64_t idle = now_milliseconds() - last_progress;
    if (idle >= idle_timeout_milliseconds) {
      char text[200];
      snprintf(text, sizeof text,
               "Error in krel_http_downloader::download(), nothing received for %lld ms, giving up after %d of %d "
               "bytes.",
               static_cast<long long>(idle), received_length, expected_length);
      report(text, krel_log_softfail);
      return 0;
    }
    // The wait is cut to what is left of the idle time. With a timeout of 30000 ms, 29500 ms idle
    // and a read wait of 1000 ms, it is 500 ms. The check above guarantees that at least 1 ms
    // remains.
    int64_t wait = idle_timeout_milliseconds - idle;
    if (wait > read_wait_milliseconds) wait = read_wait_milliseconds;
    // Most reads find data waiting; only an empty socket costs a wait.
    int32_t count = socket.nonblocking_read(buffer, krel_http_download_block_size);
    if (count == 0) {
      count = socket.blocking_read(buffer, krel_http_download_block_size, static_cast<int32_t>(wait));
    }
    // Both reads came back empty; going round again rechecks the socket state and the idle time.
    if (count == 0) continue;
    if (count > 0) {
      last_progress = now_milliseconds();
      int fed = engine.feed(buffer, count);
      if (fed < 0) {
        report("Error in krel_http_downloader::download(), http data fetch failed.", krel_log_softfail);
        return 0;
      }
      // The engine wants no more input, so success now depends on whether the completion callback
      // has run.
      if (fed == 0) break;
      continue;
    }
    // A negative count without a read error is the peer closing the connection, which can be a
    // proper end of the response. With an error set, the download succeeds only if the message was
    // already complete.
    if (socket.read_error == 0) return connection_closed(engine);
    report_read_failure();
    return message_complete;
  }
  // The engine ended the response and asked for the connection to be closed.
  return message_complete;
}

// Decides whether a close by the peer ended a whole response or cut one short. The tests run from
// the least received to the most: no headers yet, an unfinished chunked body, then a body with an
// announced length.
int krel_http_downloader::connection_closed(krel_http_data_processor_oline &engine) {
  if (message_complete) return 1;
  const char *why = nullptr;
  char text[200];
  if (!message_started) {
    why = "Error in krel_http_downloader::download(), connection closed before the response was complete.";
  } else if (engine.chunked_in) {
    // Chunked coding has its own end mark, so a close before that mark means that data was lost.
    why = "Error in krel_http_downloader::download(), connection closed inside a chunked body.";
  } else if (expected_length >= 0) {
    snprintf(text, sizeof text, "Error in krel_http_downloader::download(), connection closed after %d of %d bytes.",
             received_length, expected_length);
    why = text;
  }
  if (why != nullptr) {
    report(why, krel_log_softfail);
    return 0;
  }
  // A body without a length or chunks ends with the connection: it is whole now.
  return callback_message_complete();
}

// Chooses the wording and nothing else; the caller returns message_complete, and that decides
// whether the file stays.
void krel_http_downloader::report_read_failure() {
  bool complete = expected_length >= 0 && received_length == expected_length;
  const char *text;
  if (progress_callback != nullptr) {
    text = complete ? "Error in krel_http_downloader::download(), blocking read failed but all data received."
                    : "Error in krel_http_downloader::download(), blocking read failed, not all bytes read.";
  } else {
    text = complete ? "Error in krel_http_downloader::download(), blocking read failed but file seems ok.  Keeping "
                      "file."
                    : "Error in krel_http_downloader::download(), blocking read failed, unknown file state.  "
                      "Deleting file.";
  }
  report(text, krel_log_softfail);
}

void krel_http_downloader::report_too_large() {
  report("Warning in krel_http_downloader::callback_content_data_received(), body too large.  Bailing.",
         krel_log_softfail);
}

void krel_http_downloader::discard_file() {
  // Closed before it is deleted, since some platforms refuse to remove an open file.
  if (file != nullptr) {
    krel_fclose(file);
    file = nullptr;
  }
  // Set after a successful open, so a file that this transfer did not open is not deleted.
  if (file_created) {
    krel_unlink(file_name.text());
    file_created = 0;
  }
}

// Runs when the headers are complete, and returning 0 aborts the transfer. The length and status
// tests come before the file is opened, so a refused response leaves an existing file of that name
// untouched.
int krel_http_downloader::callback_message_received(krel_http_data_processor_oline *engine) {
  if (file_name.length == 0 && data_callback == nullptr) {
    report(
        "Error in krel_http_downloader::callback_message_received(), NULL destination file name and NULL download "
        "data callback.",
        krel_log_sanity);
    return 0;
  }
  received_length = 0;
  expected_length = engine->content_length;
  message_started = 1;
  // A negative limit means no limit. A response without a length has expected_length -1 and passes
  // here; its size is then checked block by block as the body arrives.
  if (length_limit >= 0 && expected_length > length_limit) {
    report_too_large();
    return 0;
  }
  if (data_callback != nullptr) {
    // Other codes fail, redirects included, because their bodies are not the requested resource.
    if (engine->status == 200) return 1;
    report("Warning in krel_http_downloader::callback_message_received(), download failed in callback mode.",
           krel_log_softfail);
    return 0;
  }
  krel_string_buffer text;
  if (engine->status != 200) {
    text.append("Warning in krel_http_downloader::callback_message_received(), download failed for file '");
    text.append(file_name.text());
    text.append("'.  Aborting download.");
    report(text.text(), krel_log_softfail);
    return 0;
  }
  // Mode "wb" empties an existing file at this point.
  file = krel_fopen(file_name.text(), "wb");
  if (file == nullptr) {
    text.append("Warning in krel_http_downloader::callback_message_received(), unable to open output file '");
    text.append(file_name.text());
    text.append("'.  Aborting download.");
    report(text.text(), krel_log_softfail);
    return 0;
  }
  file_created = 1;
  return 1;
}

int krel_http_downloader::callback_message_complete() {
  if (file != nullptr) {
    // Buffered bytes reach the disk here; a failure loses part of the file.
    int closed = krel_fclose(file);
    // Cleared before the result is checked, because a stream may not be closed twice even if
    // closing failed, and discard_file closes whatever is still set here.
    file = nullptr;
    if (closed != 0) {
      report("Warning in krel_http_downloader::callback_message_complete(), unable to write all data to disk.",
             krel_log_softfail);
      return 0;
    }
  }
  if (!message_started) return 0;
  // Set after the file has closed without error, so a failed final write cannot be taken for a
  // finished download.
  message_complete = 1;
  return 1;
}

// Returns 0 to abort the transfer. A block is taken whole or refused whole, so the part that would
// still fit under the limit is not stored.
int krel_http_downloader::callback_content_data_received(const char *bytes, int count) {
  if (count < 1) return 0;
  // Working with the room left avoids adding count to received_length, which could overflow. With
  // a limit of 1000 and 900 bytes received, room is 100 and a block of 200 is refused.
  int32_t room = INT32_MAX - received_length;
  if (length_limit >= 0 && length_limit - received_length < room) room = length_limit - received_length;
  if (count > room) {
    report_too_large();
    return 0;
  }
  // Reports 0 once before the first block, so a display can start. The total passed along is -1
  // when the server gave no length.
  if (received_length == 0 && progress_callback != nullptr) progress_callback(user_data, 0, expected_length);
  int result;
  if (data_callback != nullptr) {
    // The callback's result goes back to the engine, so the receiver of the data can abort by
    // returning 0.
    result = data_callback(user_data, bytes, count);
    received_length += count;
  } else {
    if (file == nullptr) {
      report(
          "Warning in krel_http_downloader::callback_content_data_received(), attempt to download data via callback, "
          "only no callback set.",
          krel_log_softfail);
      return 0;
    }
    // A short write, as on a full disk, fails the transfer at once instead of leaving a gap in the
    // file.
    if (fwrite(bytes, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
      report(
          "Warning in krel_http_downloader::callback_content_data_received(), unable to write all data to disk.  "
          "Bailing.",
          krel_log_softfail);
      return 0;
    }
    received_length += count;
    result = 1;
  }
  if (progress_callback != nullptr) progress_callback(user_data, received_length, expected_length);
  return result;
}

int krel_http_downloader::callback_content_body_get_tx_data() {
  report("Error in krel_http_downloader::callback_content_body_get_tx_data(), this callback should never be invoked.",
         krel_log_sanity);
  // The engine reads -1 as the end of the body, so it would stop asking.
  return -1;
}
