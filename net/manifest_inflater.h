#pragma once
// The remote manifest arrives compressed, as zlib or gzip (told apart by its header),
// in blocks as the downloader receives them. This turns the blocks into manifest
// entries: it inflates each block, collects the text into lines (at most 5999
// characters a line; more is dropped) and parses every line ended by LF with the
// source name "downloaded data". A CR right before the LF belongs to the line end, not
// to the name: web servers and editors on other systems publish CR LF manifests. A
// rejected line abandons the whole manifest; a line with an unsafe name is reported,
// skipped and counted in refused (file_manifest.h).
//
// A small download must not inflate into gigabytes: once more than
// mzu_manifest_inflated_limit bytes (8 MiB, some hundred thousand lines) have come out
// of one manifest, it is abandoned with a report. Nor may a download run on without
// end: the fetch takes at most mzu_manifest_compressed_limit bytes of body.
//
// A manifest is whole only when its compressed stream reached its end: a body cut short
// (a half-uploaded file, a proxy that drops the connection) holds the first part of
// the lines and possibly a cut one, and finish abandons it.
//
// A gzip file may be a series of members (a second "gzip -c >>" appends one), and zcat
// reads them all as one text: so does this, and the inflated limit counts them all.
// After a member's end only another member (it begins with the gzip magic bytes 1f 8b)
// or the end of the body may follow; any other byte abandons the manifest, and so does
// a member that never ends. That includes zero bytes, which zcat skips as tape padding:
// over HTTP they are no padding but a file whose end was never written (space allocated
// for a second member that did not arrive), and reading past them would install half a
// manifest as if it were whole. A zlib stream is one stream: nothing may follow its end.
//
// Used by the file updater on its own thread; one manifest at a time.

#include <zlib.h>

#include <cstdint>

#include "net/file_manifest.h"
#include "runtime/string_buffer.h"

constexpr int64_t mzu_manifest_inflated_limit = 8 * 1024 * 1024;
// Compressed text is never much larger than the text: stored blocks cost 5 bytes per
// 64 KiB at worst and the header a few dozen. A longer body is no manifest within the
// limit above, whatever it inflates to (an endless run of empty blocks inflates to
// nothing at all).
constexpr int32_t mzu_manifest_compressed_limit =
    static_cast<int32_t>(mzu_manifest_inflated_limit + mzu_manifest_inflated_limit / 64);

class mzu_manifest_inflater {
 public:
  mzu_manifest_inflater() = default;
  // Frees the entries and ends the stream.
  ~mzu_manifest_inflater();
  mzu_manifest_inflater(const mzu_manifest_inflater &) = delete;
  mzu_manifest_inflater &operator=(const mzu_manifest_inflater &) = delete;

  // Starts a manifest: frees any entries, empties the line, opens the stream. 1 or 0.
  int begin();
  // One received block: 1 to go on, 0 to abandon the transfer (inflate failed, the
  // limit was passed, a line was rejected, or bytes that are not a gzip member follow
  // the end of the stream: the entries are freed then). Once abandoned, the manifest
  // takes no more blocks and finish fails.
  int add_data(const void *bytes, int32_t count);
  // Inflated text into the line collector: 1, or 0 for a rejected line.
  int add_text(const char *bytes, int32_t count);
  // The whole body is in: 1, or 0 when the stream has not reached its end (reported;
  // the entries are freed) or as finish_text.
  int finish();
  // The text is all in: a last line without LF is parsed too. 1 or 0 as add_text.
  int finish_text();
  // Ends the stream (the entries stay).
  void end();
  // Hands the entries over to the caller and forgets them.
  mzu_file_manifest_entry *take_entries();
  void free_entries();

  mzu_file_manifest_entry *head = nullptr;
  int32_t count = 0;
  // Lines skipped for a name that would leave the directory.
  int32_t refused = 0;
  // Bytes that came out of the stream so far.
  int64_t inflated = 0;

 private:
  // The CR of a CR LF line end, when the line holds one.
  void drop_line_end_cr();
  // After the end of a member, more input: 1 when the stream is gzip and is reset to
  // read the next member, 0 when nothing may follow.
  int begin_next_member();
  // Whether the input so far fits the magic bytes that open a following member.
  bool next_member_magic_fits();
  // Reports text, frees the entries and refuses everything after: 0.
  int abandon(const char *text);

  mzu_file_manifest_entry **tail = &head;
  krel_string_buffer line;
  z_stream stream = {};
  // Filled in by inflate as it reads each member's header: done is 1 once a gzip header
  // was read, -1 for a zlib stream.
  gz_header member_header = {};
  bool stream_open = false;
  // The last member (or the zlib stream) reached its end and nothing followed yet.
  bool stream_ended = false;
  bool abandoned = false;
  // Bytes of the current member's magic checked; 2 when there is nothing to check.
  uLong magic_checked = 2;
  unsigned char *output = nullptr;
};
