// Ogg Vorbis decoding against an independent decoder: files made here by sox and
// oggenc, decoded by us and by oggdec, compared sample for sample.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include "audio/oggdec_buffer.h"
#include "audio/oggdec_stream.h"
#include "audio/pcm_sample_buffer.h"
#include "audio_test_support.h"
#include "runtime/file_open.h"
#include "runtime/string_buffer.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// The test files are encoded once for the whole suite and shared, because running the encoder for
// each test would be slow work repeated. Tests read the shared files and leave them unchanged;
// those that need a damaged or odd file make their own in the same directory under another name.
class ogg_decode : public ::testing::Test {
 protected:
  // The last three arguments are rate, channels and seconds, so stereo_44100 holds 1.0 * 44100 * 2
  // = 88200 samples. For stereo_long, 13 * 44100 * 2 samples of two bytes are 2293200 bytes, just
  // above a 2 MiB huge page (2097152); a shorter file would no longer reach that case.
  static void SetUpTestSuite() {
    files = new scratch_directory();
    stereo_44100 = make_ogg(files->path(), "stereo_44100", 44100, 2, 1.0);
    mono_22050 = make_ogg(files->path(), "mono_22050", 22050, 1, 0.5);
    stereo_48000 = make_ogg(files->path(), "stereo_48000", 48000, 2, 0.25);
    mono_44100 = make_ogg(files->path(), "mono_44100", 44100, 1, 0.3);
    // Long enough for its samples to be a mapped block of more than a huge page.
    stereo_long = make_ogg(files->path(), "stereo_long", 44100, 2, 13.0);
  }
  static void TearDownTestSuite() {
    delete files;
    files = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so an encoder that made no
    // file shows up here and not as a decoding mismatch.
    ASSERT_FALSE(stereo_44100.empty() || mono_22050.empty() || stereo_48000.empty() || stereo_long.empty());
  }

  static scratch_directory *files;
  static std::string stereo_44100, mono_22050, stereo_48000, mono_44100, stereo_long;
  // GoogleTest builds a new fixture object for each test, so the counts start afresh and a test
  // can expect an exact number of reports.
  report_recorder reports;
};

scratch_directory *ogg_decode::files;
std::string ogg_decode::stereo_44100, ogg_decode::mono_22050, ogg_decode::stereo_48000, ogg_decode::mono_44100,
    ogg_decode::stereo_long;

// Copies the samples out, so the result outlives the buffer. The buffer must not be null, and
// total_samples counts single 16-bit values over all channels, not frames.
std::vector<int16_t> contents(const krel_pcm_sample_buffer *buffer) {
  return std::vector<int16_t>(buffer->samples, buffer->samples + buffer->total_samples);
}

TEST_F(ogg_decode, whole_files_match_oggdec_at_their_own_rate) {
  struct {
    const std::string *path;
    int rate;
    int channels;
  } cases[] = {{&stereo_44100, 44100, 2},
               {&mono_22050, 22050, 1},
               {&stereo_48000, 48000, 2},
               {&mono_44100, 44100, 1},
               {&stereo_long, 44100, 2}};
  for (const auto &c : cases) {
    krel_oggdec_buffer holder;
    // The cap of 16777216 bytes is well above the longest file's 2293200, so it plays no part
    // here. The check is fatal because the lines below read through holder.buffer.
    ASSERT_EQ(holder.decode_from_file(c.path->c_str(), 1 << 24), krel_oggdec_buffer::decoded) << *c.path;
    std::vector<int16_t> expected = oggdec_samples(*c.path);
    // Without this, an oggdec run that gave nothing would match a decode that gave nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(holder.buffer->sample_rate, c.rate);
    EXPECT_EQ(holder.buffer->channels, c.channels);
    EXPECT_TRUE(contents(holder.buffer) == expected) << *c.path;
  }
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(ogg_decode, the_cap_counts_decoded_bytes) {
  krel_oggdec_buffer holder;
  // One second of stereo at 44100 Hz is 176400 bytes.
  EXPECT_EQ(holder.decode_from_file(stereo_44100.c_str(), 176399), krel_oggdec_buffer::too_large);
  // A refused first decode leaves the holder empty; the limit is inclusive, as the next call shows
  // by succeeding with exactly 176400.
  EXPECT_EQ(holder.buffer, nullptr);
  EXPECT_EQ(reports.count_text("Warning in krel_oggdec_buffer::decode_from_file() - file is too large for "
                               "constraint, estimated size 176400."),
            1u);
  ASSERT_EQ(holder.decode_from_file(stereo_44100.c_str(), 176400), krel_oggdec_buffer::decoded);
  // The cap is in bytes but this count is in 16-bit samples: 176400 / 2 = 88200.
  EXPECT_EQ(holder.buffer->total_samples, 88200);
}

// One holder goes through all the failures after a good decode. Comparing the pointer, not just
// the contents, shows that a failure neither frees nor replaces what was held.
TEST_F(ogg_decode, failures_keep_the_buffer_held_before) {
  std::string text = files->write_file("notes.ogg", "This is a text file, not a sound.\n");
  krel_oggdec_buffer holder;
  ASSERT_EQ(holder.decode_from_file(mono_22050.c_str(), 1 << 20), krel_oggdec_buffer::decoded);
  krel_pcm_sample_buffer *kept = holder.buffer;
  struct {
    std::string path;
    int64_t max;
    int result;
  } cases[] = {
      {mono_22050, 1023, krel_oggdec_buffer::too_large},
      {files->file("missing.ogg"), 1 << 20, krel_oggdec_buffer::cannot_open},
      {text, 1 << 20, krel_oggdec_buffer::not_vorbis},
      {files->path(), 1 << 20, krel_oggdec_buffer::cannot_open},  // only regular files are opened
  };
  for (const auto &c : cases) {
    EXPECT_EQ(holder.decode_from_file(c.path.c_str(), c.max), c.result) << c.path;
    EXPECT_EQ(holder.buffer, kept);
  }
  EXPECT_EQ(holder.decode_from_file(nullptr, 1 << 20), krel_oggdec_buffer::cannot_open);
  EXPECT_EQ(reports.count_text("krel_oggdec_buffer::decode_from_file() - max size smaller than 1024 bytes."), 1u);
  // The three are the missing file, the directory and the null path.
  EXPECT_EQ(reports.count_containing("unable to open file"), 3u);
  EXPECT_EQ(reports.count_text("Warning in krel_oggdec_buffer::decode_from_file() - not an Ogg bitstream?"), 1u);
}

TEST_F(ogg_decode, a_truncated_file_decodes_what_it_holds_or_fails_cleanly) {
  std::ifstream in(stereo_44100, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The cuts fall in the middle of the audio, inside the last few bytes, and near the start, where
  // 200 bytes are too few to hold the Vorbis headers.
  for (size_t cut : {bytes.size() / 2, bytes.size() - 7, (size_t)200, (size_t)5000}) {
    std::string path = files->file("cut.ogg");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is decoded. Each round overwrites the same file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)cut);
    krel_oggdec_buffer holder;
    int result = holder.decode_from_file(path.c_str(), 1 << 24);
    if (result != krel_oggdec_buffer::decoded) {
      EXPECT_EQ(result, krel_oggdec_buffer::not_vorbis) << cut;
      continue;
    }
    // Whatever was decoded is what oggdec makes of the same bytes.
    std::vector<int16_t> ours = contents(holder.buffer);
    std::vector<int16_t> theirs = oggdec_samples(path);
    // We may give fewer samples than oggdec but not more. This has to be fatal and come first,
    // since std::equal below reads ours.size() values from theirs without checking its end.
    ASSERT_LE(ours.size(), theirs.size()) << cut;
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin())) << cut;
  }
}

TEST_F(ogg_decode, a_fifo_is_refused_without_waiting_for_a_writer) {
  // A sound file's name comes from the server: a FIFO in its place would block the
  // open for good, and through a pipe the file's length would be unknown.
  std::string pipe = files->file("pipe.ogg");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  krel_oggdec_buffer holder;
  EXPECT_EQ(holder.decode_from_file(pipe.c_str(), 1 << 24), krel_oggdec_buffer::cannot_open);
  EXPECT_EQ(holder.buffer, nullptr);
  krel_oggdec_stream stream;
  krel_string_buffer error;
  EXPECT_EQ(stream.open(pipe.c_str(), &error), 0);
  EXPECT_STREQ(error.text(), "unable to open file");
}

// Kept outside the test because the hook is a lambda without captures, as a plain function pointer
// needs.
int hooked_opens = 0;

// The decoder closes its file with fclose, so a sound file is never opened through the
// open hook that other files go through (a test's full disk, a host's archive): the
// hook is not asked, and the file is still only taken when it is a regular file.
TEST_F(ogg_decode, sound_files_are_opened_past_the_open_hook) {
  krel_set_fopen_hook([](const char *path, const char *mode) -> FILE * {
    hooked_opens++;
    struct stat st;
    // Were the hook asked after all, it would still turn the FIFO away, so the test would fail on
    // the count and not hang in fopen.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? fopen(path, mode) : nullptr;
  });
  std::string pipe = files->file("hooked_pipe.ogg");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  krel_oggdec_buffer holder;
  EXPECT_EQ(holder.decode_from_file(stereo_44100.c_str(), 1 << 24), krel_oggdec_buffer::decoded);
  EXPECT_EQ(holder.decode_from_file(pipe.c_str(), 1 << 24), krel_oggdec_buffer::cannot_open);
  krel_oggdec_stream stream;
  EXPECT_EQ(stream.open(mono_22050.c_str(), nullptr), 1);
  EXPECT_EQ(stream.open(files->path().c_str(), nullptr), 0);
  // The hook is global to the process, so it is taken out before other tests run.
  krel_set_fopen_hook(nullptr);
  EXPECT_EQ(hooked_opens, 0);
}

TEST_F(ogg_decode, a_stream_reads_stereo_frames_in_pieces) {
  std::vector<int16_t> expected = oggdec_samples(stereo_48000);
  krel_oggdec_stream stream;
  krel_string_buffer error;
  ASSERT_EQ(stream.open(stereo_48000.c_str(), &error), 1);
  EXPECT_EQ(stream.sample_rate, 48000);
  EXPECT_EQ(stream.total_samples, (int64_t)expected.size());
  std::vector<int16_t> got;
  int16_t piece[1002];
  // Room is counted in 16-bit values, so 2 asks for a single stereo frame. The mixed sizes make
  // reads begin and end at uneven places in the decoder's own blocks.
  for (int room : {2, 1000, 6, 1002}) {
    int n = stream.read_stereo(piece, room);
    // An odd count would split a frame and swap left and right in all that follows.
    ASSERT_EQ(n % 2, 0);
    got.insert(got.end(), piece, piece + n);
  }
  while (int n = stream.read_stereo(piece, 1002)) got.insert(got.end(), piece, piece + n);
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(stream.samples_delivered, (int64_t)expected.size());
  EXPECT_TRUE(stream.end_of_stream());
  // Reading again after the end keeps giving 0.
  EXPECT_EQ(stream.read_stereo(piece, 1002), 0);
  // Reopening starts again from the first sample.
  ASSERT_EQ(stream.open(stereo_48000.c_str(), &error), 1);
  EXPECT_FALSE(stream.end_of_stream());
  ASSERT_EQ(stream.read_stereo(piece, 10), 10);
  EXPECT_TRUE(std::equal(piece, piece + 10, expected.begin()));
}

TEST_F(ogg_decode, a_mono_stream_plays_each_sample_on_both_sides) {
  std::vector<int16_t> mono = oggdec_samples(mono_22050);
  krel_oggdec_stream stream;
  ASSERT_EQ(stream.open(mono_22050.c_str(), nullptr), 1);
  int16_t first[6];
  ASSERT_EQ(stream.read_stereo(first, 6), 6);
  EXPECT_EQ(std::vector<int16_t>(first, first + 6),
            (std::vector<int16_t>{mono[0], mono[0], mono[1], mono[1], mono[2], mono[2]}));
  std::vector<int16_t> rest(4096 + 1);
  int n;
  // The first read asked for 6 values, which is 3 mono samples written twice, so the comparison
  // goes on from mono[3].
  size_t at = 3;
  // The room is odd on purpose: a sample fills two places, so the last one must stay unused and
  // the count come back even.
  while ((n = stream.read_stereo(rest.data(), 4097)) > 0) {
    ASSERT_EQ(n % 2, 0);
    for (int i = 0; i < n; i += 2, at++) {
      ASSERT_EQ(rest[i], mono[at]);
      ASSERT_EQ(rest[i + 1], mono[at]);
    }
  }
  // Catches samples lost at the end, which the comparisons inside the loop cannot see.
  EXPECT_EQ(at, mono.size());
}

TEST_F(ogg_decode, mono_reads_average_stereo) {
  std::vector<int16_t> stereo = oggdec_samples(stereo_44100);
  krel_oggdec_stream stream;
  ASSERT_EQ(stream.open(stereo_44100.c_str(), nullptr), 1);
  std::vector<int16_t> mono(stereo.size() / 2 + 100);
  size_t got = 0;
  while (int n = stream.read_mono(mono.data() + got, 3000)) got += n;
  ASSERT_EQ(got, stereo.size() / 2);
  // The sum is made in int, so two loud samples do not overflow, and the division rounds toward
  // zero: -3 and 0 give -1, where a right shift would give -2.
  for (size_t i = 0; i < got; i++) ASSERT_EQ(mono[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2) << i;
}

TEST_F(ogg_decode, a_failed_open_gives_the_reason_and_leaves_the_stream_closed) {
  std::string text = files->write_file("words.ogg", "words words words\n");
  struct {
    const char *path;
    const char *reason;
  } cases[] = {{nullptr, "unable to open file"},
               {"/nonexistent/x.ogg", "unable to open file"},
               {text.c_str(), "file does not appear to contain an ogg bitstream"}};
  krel_oggdec_stream stream;
  for (const auto &c : cases) {
    // Each failure meets a stream that is already open, so the checks below show that a failed
    // open also lets go of the earlier file.
    ASSERT_EQ(stream.open(stereo_44100.c_str(), nullptr), 1);
    krel_string_buffer error;
    EXPECT_EQ(stream.open(c.path, &error), 0);
    EXPECT_STREQ(error.text(), c.reason);
    EXPECT_FALSE(stream.is_open());
    int16_t piece[8];
    // Reading from a closed stream gives 0, the same answer as at the end of a file.
    EXPECT_EQ(stream.read_stereo(piece, 8), 0);
  }
}

}  // namespace
