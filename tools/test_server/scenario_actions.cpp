// The scenario's actions, as a table: name, preparer (when the file is read) and
// runner (when the step is played).

#include <cstdio>

#include <google/protobuf/message_lite.h>

#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "tools/test_server/flood_text.h"
#include "tools/test_server/raw_message.h"
#include "tools/test_server/scenario.h"

namespace {

using krel_client_rpc::version_info;

// Whole seconds and a three-digit remainder, so 2050 ms reads "2.050 s". Integer arithmetic keeps
// every millisecond exact.
std::string seconds_text(int64_t milliseconds) {
  char text[32];
  snprintf(text, sizeof text, "%lld.%03lld s", (long long)(milliseconds / 1000), (long long)(milliseconds % 1000));
  return text;
}

// A whole number written in digits alone, from 1 to most -> false for anything else.
// Reading stops as soon as the value passes most, so no length of digits overflows it.
bool read_count(const std::string &digits, int64_t most, int64_t *value) {
  int64_t read = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // With most at 4096, "5000" reads as 5, 50, 500 and then 5000, which the next line refuses.
    // Leading zeros do no harm: "007" gives 7.
    read = read * 10 + (c - '0');
    if (read > most) return false;
  }
  // Both "0" and an empty string arrive here with read still 0. *value is written only on success,
  // so a caller's default survives a refusal.
  if (read < 1) return false;
  *value = read;
  return true;
}

// The N of a field name written NAME*N -> false when it is not a whole number from 1
// to the message limit.
bool take_field_repeat(std::string *name, int64_t *times) {
  // "a*3" leaves the name "a" and 3 in times; a name without a star counts once and stays whole.
  size_t star = name->find('*');
  *times = 1;
  if (star == std::string::npos) return true;
  std::string digits = name->substr(star + 1);
  // The name is cut before the count is checked, so after a refusal it no longer holds what was
  // written. The caller words its error from the original word for that reason.
  name->resize(star);
  return !name->empty() && read_count(digits, (int64_t)scenario_max_message_bytes, times);
}

// "name=value" words into fields; "name*N=value" holds value N times, all such
// values of the step together within the limit of one message.
bool take_fields(const std::vector<scenario_word> &words, size_t from, std::vector<field_assignment> *fields,
                 std::string *error) {
  // Counts only values repeated more than once. Those written once are measured later with the
  // whole message, in build_step_message.
  size_t repeated_bytes = 0;
  for (size_t i = from; i < words.size(); i++) {
    // The first equals sign splits the word, so "a=b=c" is field "a" with value "b=c". A word that
    // starts with the sign has no name and is refused.
    size_t equals = words[i].text.find('=');
    if (equals == std::string::npos || equals == 0) {
      // Appended rather than joined to a leading literal, which g++ 12 misreads as an
      // overlapping copy (-Wrestrict) once it inlines the join.
      error->assign(1, '\'');
      *error += scenario_escape(words[i].text);
      *error += "' is not field=value";
      return false;
    }
    std::string name = words[i].text.substr(0, equals);
    std::string value = words[i].text.substr(equals + 1);
    int64_t times = 1;
    if (!take_field_repeat(&name, &times)) {
      *error = "'" + scenario_escape(words[i].text.substr(0, equals)) + "' is not field*N with N from 1 to " +
               std::to_string(scenario_max_message_bytes);
      return false;
    }
    // An empty value repeated is still empty: no round of appending for it.
    if (times > 1 && !value.empty()) {
      // Tested before the long string is built, so a short line cannot demand a huge allocation.
      // The subtraction stays at zero or above because repeated_bytes grows only after this test
      // has passed.
      if (value.size() * (size_t)times > scenario_max_message_bytes - repeated_bytes) {
        *error =
            "the repeated values of the line hold more than " + std::to_string(scenario_max_message_bytes) + " bytes";
        return false;
      }
      repeated_bytes += value.size() * (size_t)times;
      std::string whole;
      whole.reserve(value.size() * (size_t)times);
      for (int64_t t = 0; t < times; t++) whole += value;
      value = std::move(whole);
    }
    // Fields keep the order of the words, and a name given twice yields two entries.
    fields->push_back({std::move(name), std::move(value)});
  }
  return true;
}

// A trailing unquoted "within SECONDS" sets the step's time-out and is removed.
bool take_within(scenario_step *step, std::string *error) {
  // The default goes in first, so a step without "within" still has a time limit.
  step->milliseconds = step->default_timeout_ms;
  size_t n = step->words.size();
  // A quoted "within" is left alone as text. The length test comes first because n - 2 would wrap
  // round for a shorter list.
  if (n >= 2 && !step->words[n - 2].quoted && step->words[n - 2].text == "within") {
    if (!scenario_parse_seconds(step->words[n - 1].text, &step->milliseconds)) {
      *error = "within takes seconds (such as 2 or 0.5), at most 3600";
      return false;
    }
    // Drops both words, so callers must count their arguments after this call, not before.
    step->words.resize(n - 2);
  }
  return true;
}

// The step's message from its channel and fields, within the frame limit.
bool build_step_message(scenario_step *step, std::string *error) {
  // The channel is dereferenced here, so the preparer must have found it first. A null message
  // means the build failed.
  step->message = build_channel_message(*step->channel, step->fields, error);
  if (!step->message) return false;
  // The size is that of the serialized message, not of the words in the script. A message of
  // exactly the limit passes.
  size_t size = step->message->ByteSizeLong();
  if (size > scenario_max_message_bytes) {
    step->message.reset();
    *error =
        "the message takes " + std::to_string(size) + " bytes, more than " + std::to_string(scenario_max_message_bytes);
    return false;
  }
  // The fields served to build it; the message alone is kept.
  step->fields.clear();
  return true;
}

// The first word picks the channel and the others become its fields. The message is built once,
// when the script is read, so a mistake in a field shows before any client connects and a repeat
// sends the same object each round.
bool prepare_send(scenario_step *step, std::string *error) {
  if (step->words.empty()) {
    *error = "names no service";
    return false;
  }
  step->channel = find_channel(step->words[0].text);
  if (!step->channel) {
    *error = "no channel '" + scenario_escape(step->words[0].text) + "'";
    return false;
  }
  // The order matters: build_step_message reads the fields that take_fields collects, and runs
  // only if they were all well formed.
  return take_fields(step->words, 1, &step->fields, error) && build_step_message(step, error);
}

// Gives the same kind of step as "send text_block text=...", but the word goes in whole. An equals
// sign or a star in the text therefore has no special meaning.
bool prepare_text(scenario_step *step, std::string *error) {
  if (step->words.size() != 1) {
    *error = "takes one text (quote it: text \"...\")";
    return false;
  }
  step->channel = find_channel("text_block");
  step->fields = {{"text", step->words[0].text}};
  return build_step_message(step, error);
}

// A message waits while the mark's worth of output waits unsent, as a flood's blocks
// do: a repeat of sends then goes at the client's pace and the server holds little.
step_result wait_for_room(scenario_context *context, const scenario_step &step, const step_progress &progress,
                          std::string *failure) {
  // Called before each send. Done means there is room now, busy means try the same step again, and
  // failed means the client has stalled for too long.
  int64_t unsent = context->unsent_bytes();
  if (unsent < scenario_flood_mark_bytes) return step_result::done;
  // since_ms is the start of the step and is not moved here, so the limit covers the whole wait of
  // this one step. The default time-out is used because the send preparers leave step.milliseconds
  // unset.
  if (context->now_ms() - progress.since_ms < step.default_timeout_ms) return step_result::busy;
  *failure = "the client took nothing for " + seconds_text(step.default_timeout_ms) + " (" + std::to_string(unsent) +
             " bytes wait unsent)";
  return step_result::failed;
}

// Serves both "send" and "text", whose preparers leave the same things in the step: a channel and
// a finished message.
step_result run_send(scenario_context *context, const scenario_step &step, step_progress *progress,
                     std::string *failure) {
  step_result room = wait_for_room(context, step, *progress, failure);
  // Returns before anything is queued, so a step played again after busy still sends its message
  // once.
  if (room != step_result::done) return room;
  if (!context->send(step.channel->service, *step.message)) {
    *failure = std::string("the connection refused the ") + step.channel->service + " message";
    return step_result::failed;
  }
  // quiet is set in the later rounds of a repeat, which keeps a long loop from filling the log.
  if (!progress->quiet) context->log(std::string("SEND ") + step.channel->service);
  return step_result::done;
}

// The service and the type name must not be empty, but the payload may be: an empty message is
// valid on the wire.
bool prepare_sendraw(scenario_step *step, std::string *error) {
  if (step->words.size() != 3 || step->words[0].text.empty() || step->words[1].text.empty()) {
    *error = "takes a service, a message type name and the payload bytes (quote them: \"\\x08\\x01\")";
    return false;
  }
  // The service is kept as written, with no channel lookup, so a script can address one that
  // find_channel does not know.
  step->service = step->words[0].text;
  step->message = std::make_shared<raw_message>(step->words[1].text, step->words[2].text);
  return true;
}

// Works as run_send does, but takes the service from the step's own string, since there is no
// channel. Both names come from the script, so they are escaped before they reach the log.
step_result run_sendraw(scenario_context *context, const scenario_step &step, step_progress *progress,
                        std::string *failure) {
  step_result room = wait_for_room(context, step, *progress, failure);
  if (room != step_result::done) return room;
  if (!context->send(step.service.c_str(), *step.message)) {
    *failure = "the connection refused the raw message on " + scenario_escape(step.service);
    return step_result::failed;
  }
  if (!progress->quiet) {
    context->log("SEND " + scenario_escape(step.service) + " (raw " + scenario_escape(step.message->GetTypeName()) +
                 ")");
  }
  return step_result::done;
}

// The names prepare_expect accepts. A name added here needs its own branch in version_field, which
// answers client_protocol for whatever it does not recognize.
const char *const version_fields[] = {"client_version", "client_uuid", "client_protocol"};

// Relies on prepare_expect having refused unknown names. The reference points into version and
// lives no longer than it.
const std::string &version_field(const version_info &version, const std::string &name) {
  if (name == "client_version") return version.client_version();
  if (name == "client_uuid") return version.client_uuid();
  return version.client_protocol();
}

// The first word is the kind, which run_expect later uses both to choose what to wait for and to
// word its failures.
bool prepare_expect(scenario_step *step, std::string *error) {
  if (step->words.empty() || step->words[0].quoted) {
    *error = "expects line, version or close";
    return false;
  }
  step->kind = step->words[0].text;
  // Must come before the word counts below: 'line "hi" within 2' has four words and only two once
  // the time-out is removed.
  if (!take_within(step, error)) return false;
  if (step->kind == "line") {
    if (step->words.size() > 2) {
      *error = "line takes at most one text (quote it)";
      return false;
    }
    // Kept apart from the text itself, so that a bare "line" accepts whatever comes while 'line
    // ""' accepts only an empty line.
    step->has_text = step->words.size() == 2;
    if (step->has_text) step->text = step->words[1].text;
    return true;
  }
  if (step->kind == "version") {
    // No message is built from these fields, so they stay in the step for check_version to
    // compare.
    if (!take_fields(step->words, 1, &step->fields, error)) return false;
    // A wrong name is refused while the script is read; at play time it would be compared with the
    // wrong field.
    for (const field_assignment &field : step->fields) {
      bool known = false;
      for (const char *name : version_fields) known = known || field.name == name;
      if (!known) {
        *error = "the version report has no field " + field.name;
        return false;
      }
    }
    return true;
  }
  if (step->kind == "close") {
    if (step->words.size() != 1) {
      *error = "close takes nothing but within";
      return false;
    }
    return true;
  }
  *error = "expects line, version or close, not '" + scenario_escape(step->kind) + "'";
  return false;
}

// The line has already left the queue, so a mismatch fails the step at once and does not look
// further for a later line that fits.
step_result check_line(const scenario_step &step, const std::string &line, std::string *failure) {
  if (!step.has_text || line == step.text) return step_result::done;
  *failure = "expected the line \"" + scenario_escape(step.text) + "\", got \"" + scenario_escape(line) + "\"";
  return step_result::failed;
}

// Compares only the fields the script names and stops at the first difference. With no fields
// named, any report will do.
step_result check_version(const scenario_step &step, const version_info &version, std::string *failure) {
  for (const field_assignment &field : step.fields) {
    const std::string &got = version_field(version, field.name);
    if (got != field.value) {
      *failure =
          "expected " + field.name + " \"" + scenario_escape(field.value) + "\", got \"" + scenario_escape(got) + "\"";
      return step_result::failed;
    }
  }
  return step_result::done;
}

// Looks for the awaited thing first, then for a closed connection, then at the clock. A line that
// arrived just before the client closed, or just before the time ran out, therefore still counts.
step_result run_expect(scenario_context *context, const scenario_step &step, step_progress *progress,
                       std::string *failure) {
  if (step.kind == "line") {
    std::string line;
    if (context->take_line(&line)) return check_line(step, line, failure);
  } else if (step.kind == "version") {
    version_info version;
    if (context->take_version(&version)) return check_version(step, version, failure);
  } else if (context->client_closed()) {
    return step_result::done;
  }
  // Nothing more can arrive after a close, so the step fails now and does not sit out its time. An
  // awaited close has already returned done above.
  if (context->client_closed()) {
    *failure = "the client closed the connection while the server waited for its " + step.kind;
    return step_result::failed;
  }
  if (context->now_ms() - progress->since_ms >= step.milliseconds) {
    *failure = "no " + step.kind + " from the client within " + seconds_text(step.milliseconds);
    return step_result::failed;
  }
  // Waiting, unlike busy, tells the player that there is nothing to send meanwhile.
  return step_result::waiting;
}

// Shared by "pause" and "timeout"; the seconds end up as milliseconds in the step, so 0.5 becomes
// 500.
bool prepare_seconds(scenario_step *step, std::string *error) {
  if (step->words.size() != 1 || !scenario_parse_seconds(step->words[0].text, &step->milliseconds)) {
    *error = "takes seconds (such as 2 or 0.5), at most 3600";
    return false;
  }
  return true;
}

// Does not sleep: the player calls it again on later plays until enough time has passed since the
// step began.
step_result run_pause(scenario_context *context, const scenario_step &step, step_progress *progress, std::string *) {
  return context->now_ms() - progress->since_ms >= step.milliseconds ? step_result::done : step_result::waiting;
}

// For "timeout", which has nothing left to do once the script has been read.
step_result run_nothing(scenario_context *, const scenario_step &, step_progress *, std::string *) {
  return step_result::done;
}

bool prepare_nothing(scenario_step *step, std::string *error) {
  if (!step->words.empty()) {
    *error = "takes no arguments";
    return false;
  }
  return true;
}

// The player recognizes this action by its name when it is the last step, and then does not close
// a second time.
step_result run_close(scenario_context *context, const scenario_step &, step_progress *, std::string *) {
  context->close("the scenario closed the connection");
  return step_result::done;
}

bool prepare_pings(scenario_step *step, std::string *error) {
  if (step->words.size() != 1 || step->words[0].quoted ||
      (step->words[0].text != "on" && step->words[0].text != "off")) {
    *error = "takes on or off";
    return false;
  }
  step->on = step->words[0].text == "on";
  return true;
}

// The setting belongs to the connection, so it holds for the steps that follow until another
// "pings" changes it.
step_result run_pings(scenario_context *context, const scenario_step &step, step_progress *progress, std::string *) {
  context->answer_pings(step.on);
  if (!progress->quiet) context->log(step.on ? "PINGS on" : "PINGS off");
  return step_result::done;
}

// The count of "repeat COUNT [ACTION ...]"; the words after it (the action of a
// one-line repeat) stay for the reader.
bool prepare_repeat(scenario_step *step, std::string *error) {
  int64_t count = 0;
  if (step->words.empty() || step->words[0].quoted ||
      !read_count(step->words[0].text, scenario_max_repeat_count, &count)) {
    *error = "takes a count from 1 to " + std::to_string(scenario_max_repeat_count) +
             ", then one action, or nothing and the lines up to end";
    return false;
  }
  step->repeat_count = count;
  // With the count gone, the first word left is the name of the repeated action, if the line has
  // one.
  step->words.erase(step->words.begin());
  return true;
}

// Only announces the loop. The jumping back is done by scenario_player::advance, which reads
// repeat_count and repeat_body after this step is done.
step_result run_repeat(scenario_context *context, const scenario_step &step, step_progress *, std::string *) {
  context->log("REPEAT " + std::to_string(step.repeat_count) + " times " + std::to_string(step.repeat_body) +
               (step.repeat_body == 1 ? " action" : " actions"));
  return step_result::done;
}

step_result run_silent(scenario_context *context, const scenario_step &, step_progress *, std::string *) {
  context->log("SILENT after TLS");
  return step_result::done;
}

// Stores only the size; run_flood makes the messages while it plays.
bool prepare_flood(scenario_step *step, std::string *error) {
  int64_t bytes = 0;
  if (step->words.size() != 1 || !read_count(step->words[0].text, scenario_max_flood_bytes, &bytes)) {
    *error = "takes a number of bytes from 1 to " + std::to_string(scenario_max_flood_bytes);
    return false;
  }
  step->bytes = bytes;
  step->channel = find_channel("text_block");
  // The time-out in force bounds how long the client may take nothing.
  step->milliseconds = step->default_timeout_ms;
  return true;
}

// Gives for instance "(300 of 1000 bytes sent)" for failure texts. The count is of bytes handed to
// the connection, part of which may still wait unsent.
std::string flood_position(const step_progress &progress, const scenario_step &step) {
  std::string text = "(";
  text += std::to_string(progress.count);
  text += " of ";
  text += std::to_string(step.bytes);
  text += " bytes sent)";
  return text;
}

// Queues text blocks while less than the mark waits unsent; the blocks are made as
// they go, so the scenario holds none of them.
step_result run_flood(scenario_context *context, const scenario_step &step, step_progress *progress,
                      std::string *failure) {
  if (context->client_closed()) {
    *failure = "the client closed the connection during the flood " + flood_position(*progress, step);
    return step_result::failed;
  }
  const std::vector<std::string> &blocks = flood_text_blocks();
  bool moved = false;
  krel_client_rpc::text_block message;
  // progress->count survives between plays, so each play resumes where the last one stopped.
  while (progress->count < step.bytes && context->unsent_bytes() < scenario_flood_mark_bytes) {
    // Every block but the last is full, so the division gives the number of the next block; the
    // remainder starts the list again when the flood outlasts it.
    size_t index = (size_t)(progress->count / scenario_flood_block_bytes) % blocks.size();
    int64_t left = step.bytes - progress->count;
    // The last block is cut to what is left: with blocks of 400 bytes, a flood of 1000 goes out as
    // 400, 400 and 200. Each text in the list must hold at least a full block.
    size_t size = left < scenario_flood_block_bytes ? (size_t)left : (size_t)scenario_flood_block_bytes;
    message.set_text(blocks[index].data(), size);
    if (!context->send(step.channel->service, message)) {
      *failure = "the connection refused a text block of the flood " + flood_position(*progress, step);
      return step_result::failed;
    }
    progress->count += (int64_t)size;
    moved = true;
  }
  int64_t now = context->now_ms();
  if (progress->count >= step.bytes) {
    // Division rounded up, to count a short last block: 1000 bytes in blocks of 400 give 1399 /
    // 400 = 3.
    int64_t count = (step.bytes + scenario_flood_block_bytes - 1) / scenario_flood_block_bytes;
    if (!progress->quiet) {
      context->log("SEND text_block flood of " + std::to_string(step.bytes) + " bytes in " + std::to_string(count) +
                   " blocks");
    }
    return step_result::done;
  }
  if (moved) {
    // The clock restarts whenever something could be queued, so the time-out measures a stall and
    // not the length of the flood.
    progress->since_ms = now;
  } else if (now - progress->since_ms >= step.milliseconds) {
    *failure = "the client took nothing of the flood for " + seconds_text(step.milliseconds) + " " +
               flood_position(*progress, step);
    return step_result::failed;
  }
  return step_result::busy;
}

// "N seconds" or "N bytes", then one action or nothing (the lines up to end follow);
// the action's words stay for the reader, which puts its message into the stream.
bool prepare_stream(scenario_step *step, std::string *error) {
  const std::string usage = "takes N seconds (at most 3600) or N bytes (1 to " +
                            std::to_string(scenario_max_flood_bytes) +
                            "), then one action, or nothing and the lines up to end";
  if (step->words.size() < 2 || step->words[0].quoted || step->words[1].quoted) {
    *error = usage;
    return false;
  }
  const std::string &unit = step->words[1].text;
  bool ok = false;
  if (unit == "seconds") {
    // Zero seconds is refused here, since such a stream would end before its first message.
    ok = scenario_parse_seconds(step->words[0].text, &step->milliseconds) && step->milliseconds > 0;
  } else if (unit == "bytes") {
    // bytes stays unset for a stream in seconds; stream_ended tells the two kinds apart by that.
    ok = read_count(step->words[0].text, scenario_max_flood_bytes, &step->bytes);
  }
  if (!ok) {
    *error = usage;
    return false;
  }
  // unit refers to one of the words erased here, so it must not be used after this line.
  step->words.erase(step->words.begin(), step->words.begin() + 2);
  return true;
}

std::string stream_position(const step_progress &progress) {
  char text[80];
  snprintf(text, sizeof text, "(%lld messages, %lld bytes sent)", (long long)progress.messages,
           (long long)progress.count);
  return text;
}

// The duration is taken from began_ms, which stays at the start of the step, because run_stream
// moves since_ms with every success.
bool stream_ended(const scenario_step &step, const step_progress &progress, int64_t now) {
  return step.bytes > 0 ? progress.count >= step.bytes : now - progress.began_ms >= step.milliseconds;
}

// The end of a stream, whatever ended it: the connection's send buffer is given back.
step_result end_stream(scenario_context *context, step_progress *progress, step_result result) {
  context->pace_to_reader(false);
  progress->paced = false;
  return result;
}

// Queues the stream's messages in turn while little waits unsent, at most a bounded
// number a play; the connection keeps a small send buffer from the first play to the
// end, so the server writes only as fast as the client reads.
step_result run_stream(scenario_context *context, const scenario_step &step, step_progress *progress,
                       std::string *failure) {
  if (!progress->paced) {
    // Done on the first play only. From here on, every return but busy goes through end_stream, so
    // the small buffer does not outlive the step.
    context->pace_to_reader(true);
    progress->paced = true;
  }
  if (context->client_closed()) {
    *failure = "the client closed the connection during the stream " + stream_position(*progress);
    return end_stream(context, progress, step_result::failed);
  }
  // Read once, so the time cannot run out inside the loop. A stream in seconds ends on the first
  // play that starts at or after its limit, and that play sends nothing.
  int64_t now = context->now_ms();
  bool moved = false;
  for (int32_t queued = 0; queued < scenario_stream_messages_per_play && !stream_ended(step, *progress, now) &&
                           context->unsent_bytes() < scenario_stream_mark_bytes;
       queued++) {
    // Takes the messages in turn: with three of them, the fifth send has messages at 4 and picks
    // index 1. The list must not be empty, or the remainder has no meaning.
    const stream_message &next = step.stream[(size_t)(progress->messages % (int64_t)step.stream.size())];
    if (!context->send(next.service.c_str(), *next.message)) {
      *failure = "the connection refused a message of the stream " + stream_position(*progress);
      return end_stream(context, progress, step_result::failed);
    }
    progress->messages++;
    // Messages go out whole, so a stream in bytes may pass its limit: 100 bytes in messages of 30
    // takes four, 120 in all.
    progress->count += next.bytes;
    moved = true;
  }
  if (stream_ended(step, *progress, now)) {
    context->log("SEND stream of " + std::to_string(progress->messages) + " messages, " +
                 std::to_string(progress->count) + " bytes in " + seconds_text(now - progress->began_ms));
    return end_stream(context, progress, step_result::done);
  }
  if (moved) {
    // As in run_flood, only a stall counts. The limit is the default time-out because
    // step.milliseconds may hold the stream's own duration.
    progress->since_ms = now;
  } else if (now - progress->since_ms >= step.default_timeout_ms) {
    *failure = "the client took nothing of the stream for " + seconds_text(step.default_timeout_ms) + " " +
               stream_position(*progress);
    return end_stream(context, progress, step_result::failed);
  }
  return step_result::busy;
}

// Preparer and runner must agree on the step's members they fill and read. Names must be unique,
// as the search below stops at the first match.
const std::vector<scenario_action> actions = {
    {"send", prepare_send, run_send},          {"text", prepare_text, run_send},
    {"sendraw", prepare_sendraw, run_sendraw}, {"expect", prepare_expect, run_expect},
    {"pause", prepare_seconds, run_pause},     {"timeout", prepare_seconds, run_nothing},
    {"close", prepare_nothing, run_close},     {"pings", prepare_pings, run_pings},
    {"flood", prepare_flood, run_flood},       {"repeat", prepare_repeat, run_repeat},
    {"silent", prepare_nothing, run_silent},   {"stream", prepare_stream, run_stream},
};

}  // namespace

const std::vector<scenario_action> &scenario_actions() {
  return actions;
}

// The pointer leads into the constant table, so it stays valid while the program runs. Null means
// there is no such action.
const scenario_action *find_scenario_action(const std::string &name) {
  for (const scenario_action &action : actions) {
    if (name == action.name) return &action;
  }
  return nullptr;
}
