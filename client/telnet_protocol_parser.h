#pragma once
// The parser of the game's text stream. A received text block holds plain text (with
// the ANSI and tilde colour codes that the text views handle), telnet IAC sequences
// (only the ECHO option is acted on: it switches the command line's password mode),
// the bell and tagged data blocks:
//
//   ;s<tag>;<data>;e<tag>;   a tagged block, handed to the frame's tag dispatcher
//   ;t<tag>;                 a single tag without data
//   ;;                       one literal semicolon
//
// The parser splits each block into runs of plain text for the current output
// target, tagged blocks, input-mode changes and bells, and hands them to the main
// frame in the order the block presents them. The parse state (a half-read tag,
// tagged block or IAC sequence) carries over from one block to the next; the run of
// plain text never does, since every block ends by flushing it. The connection code
// resets the parser at every connection status, so nothing half-read survives a
// reconnection.
//
// The states and the telnet codes are a table of byte patterns mapped to handlers
// (telnet_protocol_parser.cpp). Every buffer is a fixed array bounded by its own
// limit: tags of at most 63 characters, tagged data of at most 14999, text runs of
// at most 10000; whatever the server sends beyond is warned about and shown as text.
// Main thread only; no allocation per block or byte.

#include <cstdint>

class krel_main_frame_services;

class telnet_protocol_parser {
 public:
  enum : int32_t {
    state_text = 1,
    state_after_iac = 10,
    state_option = 11,
    state_after_semicolon = 20,
    state_start_tag = 21,
    state_end_tag = 22,
    state_tagged_data = 23,
    state_single_tag = 30,
  };
  // The longest tag kept is tag_limit - 1 characters; the tag_limit-th character
  // only ends a too-long tag for its warning.
  static constexpr int32_t tag_limit = 64;
  // The longest tagged data passed on is data_limit - 1 characters.
  static constexpr int32_t data_limit = 15000;
  // Plain text reaches the frame in runs of at most this many characters.
  static constexpr int32_t run_limit = 10000;

  telnet_protocol_parser() { init(nullptr); }

  // Stores the frame (null: whatever main frame is installed when a block arrives)
  // and resets.
  void init(krel_main_frame_services *output_frame);
  // Back to plain text with no tag, data or telnet command pending; the frame stays.
  void reset();
  // Parses one received block; a length of 0 or less only opens and closes the
  // frame's text batch.
  void process_tagged_rx_text(const char *bytes, int32_t length);
  // The same without tags: ';' is plain text.
  void process_untagged_rx_text(const char *bytes, int32_t length);

  krel_main_frame_services *frame;
  int32_t state;
  // The command byte that followed IAC.
  uint8_t telnet_command;
  char start_tag[tag_limit + 1];
  char end_tag[tag_limit + 1];
  char tag_data[data_limit + 1];
  // Characters read so far of the tag or data being read.
  int32_t tag_length;
};
