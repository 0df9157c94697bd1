/*
 * Checks a byte queue that keeps its data in a chain of fixed-size nodes. The first tests use
 * hand-picked input to pin down node boundaries, the full flag, line reading, copying, refused
 * arguments, damaged chains and node reuse. The later part runs the queue beside queue_model, a
 * plain deque: run_model picks random operations, works out the expected result from the model,
 * calls the queue, and then compares bytes, counts and flags. The node counters are static and
 * shared by all queues, so tests on them compare against values taken beforehand. Tests that count
 * reports create their recorder before the calls they watch.
 */
#include "runtime/data_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "runtime/string_buffer.h"
#include "support/report_recorder.h"

namespace {

// The byte counts written out in the tests assume 4072 here: the 8044 expected further down is 2 *
// 4072 - 100. A different node size means changing those literals too.
constexpr int node_bytes = private_socket_queue_buffer::data_size;

// Steps through the alphabet by 7, so the text repeats only after 26 bytes; with seed 1 it starts
// 'b', 'i'. Since 4072 is not a multiple of 26, a dropped or doubled node shifts the text and
// shows up in a comparison. It holds no newline or zero byte, which line and text calls treat
// specially.
std::string pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

// Empties the queue, so node counts checked afterwards are those of a drained queue. The block is
// smaller than a node on purpose: 4073 bytes come out as four reads of 1000 and one of 73, which
// crosses the node boundary.
std::string read_all(krel_data_queue &q) {
  std::string out;
  char block[1000];
  int n;
  while ((n = q.read_block(block, sizeof block)) > 0) out.append(block, static_cast<size_t>(n));
  return out;
}

// Goes by the stored length and not by a terminator, so zero bytes inside the buffer take part in
// comparisons.
std::string text_of(const krel_string_buffer &b) {
  return std::string(b.data, static_cast<size_t>(b.length));
}

TEST(data_queue, a_full_node_closes_and_the_next_byte_opens_another) {
  krel_data_queue q;
  std::string bytes = pattern(node_bytes);
  ASSERT_EQ(q.append_bytes(bytes.data(), node_bytes), node_bytes);
  EXPECT_EQ(q.node_count, 1);
  // A node filled to the last byte is no longer a write target, so write_node is null although
  // head still holds the data. The next append has to open a node.
  EXPECT_EQ(q.write_node, nullptr);
  EXPECT_EQ(q.head->used, node_bytes);

  ASSERT_EQ(q.append_byte('z'), 1);
  EXPECT_EQ(q.node_count, 2);
  ASSERT_NE(q.write_node, nullptr);
  EXPECT_EQ(q.write_node, q.head->next);
  EXPECT_EQ(q.write_node->used, 1);
  EXPECT_EQ(read_all(q), bytes + "z");
  EXPECT_EQ(q.node_count, 1) << "a partly filled node read empty stays in place";
}

TEST(data_queue, a_one_node_queue_refuses_the_byte_after_4072_and_frees_up_when_read) {
  report_recorder reports;
  krel_data_queue q(1);
  std::string bytes = pattern(node_bytes + 10);
  // 4082 bytes are offered and 4072 taken. A bounded queue accepts the part that fits, so callers
  // must look at the returned count.
  EXPECT_EQ(q.append_bytes(bytes.data(), static_cast<int>(bytes.size())), node_bytes);
  EXPECT_EQ(q.full, 1);
  EXPECT_EQ(q.append_byte('x'), 0);
  EXPECT_EQ(q.append_text("more"), 0);
  EXPECT_EQ(q.get_remaining_space(), 0);
  EXPECT_EQ(q.full, 1);

  std::vector<char> out(node_bytes);
  EXPECT_EQ(q.read_block(out.data(), node_bytes), node_bytes);
  EXPECT_EQ(std::string(out.data(), out.size()), bytes.substr(0, node_bytes));
  // Reading the last byte of a completely filled node releases it, and that release is also what
  // clears the full flag. The append below then starts a new node.
  EXPECT_EQ(q.node_count, 0);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.full, 0);

  EXPECT_EQ(q.append_byte('x'), 1);
  EXPECT_EQ(q.node_count, 1);
  EXPECT_EQ(reports.count(), 0u) << "a full bounded queue refuses quietly";
}

TEST(data_queue, a_short_read_leaves_the_node_to_be_filled_further) {
  krel_data_queue q;
  q.append_text("hello");
  char out[10];
  EXPECT_EQ(q.read_block(out, 10), 5);
  ASSERT_NE(q.head, nullptr);
  // The read position has caught up with the fill position, yet the node stays because it has room
  // left. The queue is empty by its byte count while head is not null, so the two conditions must
  // not be confused.
  EXPECT_EQ(q.head->read, 5);
  EXPECT_EQ(q.head->used, 5);
  EXPECT_EQ(q.is_empty(), 1);
  EXPECT_EQ(q.get_available_bytes(), 0);

  q.append_text("!");
  EXPECT_EQ(q.node_count, 1);
  // The new byte goes behind the five consumed ones in the same node; the node is not rewound, so
  // used becomes 6 and not 1.
  EXPECT_EQ(q.head->used, 6);
  EXPECT_EQ(q.read_block(out, 10), 1);
  EXPECT_EQ(out[0], '!');
}

TEST(data_queue, remaining_space_counts_consumed_bytes_of_the_head_node) {
  krel_data_queue bounded(2);
  std::string bytes = pattern(100);
  bounded.append_bytes(bytes.data(), 100);
  char out[100];
  ASSERT_EQ(bounded.read_block(out, 100), 100);
  // Consumed bytes still occupy their node: 2 * 4072 - 100 = 8044, although nothing is left to
  // read. Without a limit the answer is -1.
  EXPECT_EQ(bounded.get_remaining_space(), 8044);

  krel_data_queue unbounded;
  unbounded.append_bytes(bytes.data(), 100);
  EXPECT_EQ(unbounded.get_remaining_space(), -1);
}

TEST(data_queue, get_line_takes_one_line_at_a_time) {
  krel_data_queue q;
  krel_string_buffer line;
  q.append_text("ab\ncd");
  EXPECT_EQ(q.get_line(line), 2);
  EXPECT_STREQ(line.text(), "ab");
  // The newline is consumed but neither stored nor counted, which leaves just "cd". Those last
  // bytes are handed out as a line even though no newline ends them.
  EXPECT_EQ(q.get_available_bytes(), 2);
  EXPECT_EQ(q.get_line(line), 2);
  EXPECT_STREQ(line.text(), "cd");
  EXPECT_EQ(q.is_empty(), 1);
  EXPECT_EQ(q.get_line(line), 0);
}

TEST(data_queue, a_line_longer_than_the_buffer_is_cut_and_reported) {
  report_recorder reports;
  krel_data_queue q;
  krel_string_buffer line;
  line.init_heap(4);
  line.set_quiet(1);
  q.append_text("abcdef\nxy\n");
  EXPECT_EQ(q.get_line(line), 4);
  EXPECT_STREQ(line.text(), "abcd");
  EXPECT_EQ(reports.count_text("Warning in krel_data_queue::get_line(), dest buffer full."), 1u);
  // The cut took only "abcd", so the rest of the same line comes back as a line of its own, and
  // its newline goes with it.
  EXPECT_EQ(q.get_line(line), 2);
  EXPECT_STREQ(line.text(), "ef");
  EXPECT_EQ(q.get_line(line), 2);
  EXPECT_STREQ(line.text(), "xy");
  EXPECT_EQ(reports.count(), 1u);
}

TEST(data_queue, copy_text_without_remove_consumes_nothing) {
  report_recorder reports;
  krel_data_queue q;
  krel_string_buffer text;
  text.append("unchanged");
  // A queue without nodes counts as success and leaves the destination as it was; the old text is
  // replaced only when there is something to copy.
  EXPECT_EQ(q.copy_text_without_remove(text), 1);
  EXPECT_STREQ(text.text(), "unchanged");

  std::string bytes = pattern(node_bytes + 50);
  q.append_bytes(bytes.data(), static_cast<int>(bytes.size()));
  char skip[20];
  q.read_block(skip, 20);
  EXPECT_EQ(q.copy_text_without_remove(text), 1);
  EXPECT_EQ(text_of(text), bytes.substr(20));
  // 4122 bytes less the 20 skipped leave 4102. The copy begins at the read position, spans both
  // nodes and moves nothing.
  EXPECT_EQ(q.get_available_bytes(), node_bytes + 30);

  q.append_byte(0);
  q.append_text("tail");
  // The zero byte stops the copy and makes it fail, but the text in front of it has already been
  // stored. A result of 0 therefore does not mean an untouched buffer.
  EXPECT_EQ(q.copy_text_without_remove(text), 0);
  EXPECT_EQ(text_of(text), bytes.substr(20));
  EXPECT_EQ(reports.count_text("Warning in krel_data_queue::copy_text_without_remove(), bailing on data zero."), 1u);
}

TEST(data_queue, bad_arguments_are_reported_and_refused) {
  report_recorder reports;
  krel_data_queue q;
  EXPECT_EQ(q.append_bytes(nullptr, 5), 0);
  EXPECT_EQ(q.append_text(nullptr), 0);
  EXPECT_EQ(q.append_bytes("abc", -3), 0);
  EXPECT_EQ(q.node_count, 0);
  q.append_text("abc");
  EXPECT_EQ(q.read_block(nullptr, 3), 0);
  char out[4];
  EXPECT_EQ(q.read_block(out, -1), 0);
  EXPECT_EQ(q.get_available_bytes(), 3);
  // Five calls were refused but only three reports came, so some refusals are silent.
  EXPECT_EQ(reports.count(), 3u);
  for (const recorded_report &r : reports.reports()) {
    EXPECT_EQ(r.level, krel_log_sanity) << r.text;
    EXPECT_EQ(r.facility, krel_fac_socket) << r.text;
  }
}

// A node list damaged by hand (a partly filled node followed by another) must not
// be read past; every reader reports it.
TEST(data_queue, a_damaged_node_list_is_reported_not_followed) {
  report_recorder reports;
  krel_data_queue q;
  q.append_text("0123456789");
  // Forces a second node while the first holds only 10 bytes. Ordinary appends fill a node before
  // opening another, so this breaks the rule the readers depend on.
  ASSERT_EQ(q.try_create_new_buffer(), 1);
  q.append_text("abcde");
  ASSERT_EQ(q.node_count, 2);

  char out[100];
  // The read ends with the first node's 10 bytes and does not join the "abcde" behind it. This
  // leaves a fully read head with a successor, the state the readers below are tried on.
  EXPECT_EQ(q.read_block(out, 100), 10);
  EXPECT_EQ(reports.count_text("Warning in krel_data_queue::read_block(), more buffers in list than expected."), 1u);

  struct reader {
    const char *report;
    int (*read)(krel_data_queue &);
  };
  // Lambdas without captures convert to plain function pointers, so one table can hold readers
  // with different arguments. All of them run on the same queue, which works because a refused
  // read changes nothing the next one needs.
  static const reader readers[] = {
      {"Warning in krel_data_queue::read_block(), top buffer empty in list of other buffers.",
       [](krel_data_queue &d) {
         char b[10];
         return d.read_block(b, 10);
       }},
      {"Warning in krel_data_queue::get_available_bytes(), top buffer empty in list of other buffers.",
       [](krel_data_queue &d) { return d.get_available_bytes(); }},
      {"Warning in krel_data_queue::get_line(), top buffer empty in list of other buffers.",
       [](krel_data_queue &d) {
         krel_string_buffer b;
         return d.get_line(b);
       }},
      {"Warning in krel_data_queue::copy_text_without_remove(), top buffer empty in list of other buffers.",
       [](krel_data_queue &d) {
         krel_string_buffer b;
         return d.copy_text_without_remove(b);
       }},
  };
  for (const reader &r : readers) {
    reports.clear();
    EXPECT_EQ(r.read(q), 0) << r.report;
    EXPECT_EQ(reports.count_text(r.report), 1u) << r.report;
  }
  // The queue does not claim to be empty, because bytes remain in the second node, even though
  // get_available_bytes() gave 0 above.
  EXPECT_EQ(q.is_empty(), 0);

  krel_data_queue lines;
  krel_string_buffer line;
  lines.append_text("ab");
  lines.try_create_new_buffer();
  lines.append_text("cd\n");
  reports.clear();
  EXPECT_EQ(lines.get_line(line), 2);
  EXPECT_STREQ(line.text(), "ab");
  EXPECT_EQ(reports.count_text("Warning in krel_data_queue::get_line(), more buffers in list than expected."), 1u);

  reports.clear();
  krel_data_queue shrunk;
  std::string bytes = pattern(node_bytes + 5);
  shrunk.append_bytes(bytes.data(), static_cast<int>(bytes.size()));
  // Lowering the limit below what is already stored makes the sum negative, 4072 - 4077 = -5. The
  // result is held at 0, since -1 would read as "no limit".
  shrunk.node_limit = 1;
  EXPECT_EQ(shrunk.get_remaining_space(), 0);
  EXPECT_EQ(reports.count_text("Warning in krel_data_queue::get_remaining_space(), negative available space?"), 1u);
}

TEST(data_queue, steady_traffic_reuses_nodes) {
  krel_data_queue q;
  std::string bytes = pattern(3 * node_bytes + 123);
  std::vector<char> out(bytes.size());
  {
    // More nodes than the loop below ever holds at once.
    krel_data_queue warm_up;
    std::string plenty = pattern(8 * node_bytes);
    warm_up.append_bytes(plenty.data(), static_cast<int>(plenty.size()));
  }
  int64_t allocated = private_socket_queue_buffer::allocated_node_count();
  // Each round leaves the head node 123 bytes further on, so the number of nodes in use varies.
  // Before round 34 the offset is 4059, and 4059 + 12339 = 16398 bytes exceed four nodes (16288),
  // so a fifth is needed; the eight warmed up cover that.
  for (int round = 0; round < 200; round++) {
    ASSERT_EQ(q.append_bytes(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(q.read_block(out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  }
  EXPECT_EQ(private_socket_queue_buffer::allocated_node_count(), allocated);

  // The queue q still holds its partly filled node here, so the free count is taken as it stands
  // and not compared with the total.
  int64_t resting = private_socket_queue_buffer::free_node_count();
  {
    krel_data_queue other;
    other.append_bytes(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(other.node_count, 4);
  }
  int64_t grown = private_socket_queue_buffer::allocated_node_count() - allocated;
  EXPECT_EQ(private_socket_queue_buffer::free_node_count(), resting + grown)
      << "a queue gives its nodes back when it ends";
}

// The queue against a plain byte deque. Besides the bytes, the model tracks how far
// the head node has been consumed, which fixes the node count, the remaining space
// and the full flag of a bounded queue.
class queue_model {
 public:
  explicit queue_model(int32_t limit) : limit(limit) {}

  int64_t used_total() const { return head_consumed + static_cast<int64_t>(bytes.size()); }
  // Rounds up over consumed and unread bytes together: 0 gives no node, 4072 gives one, 4073 gives
  // two. A head with 100 bytes consumed and none unread still counts as one node.
  int32_t nodes() const { return static_cast<int32_t>((used_total() + node_bytes - 1) / node_bytes); }

  int append(const std::string &s) {
    // Limits of 0 and below both mean no bound for appending.
    int64_t room = limit >= 1 ? int64_t(limit) * node_bytes - used_total() : INT64_MAX;
    size_t taken = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(s.size())));
    int32_t before = nodes();
    bytes.insert(bytes.end(), s.begin(), s.begin() + static_cast<long>(taken));
    // The order matters: opening a node clears the flag, and refusing bytes sets it again. With
    // limit 1, 5000 bytes into an empty queue do both, and the flag must end as 1.
    if (nodes() > before) full = 0;
    if (taken < s.size()) full = 1;
    return static_cast<int>(taken);
  }

  // The count must not exceed the unread bytes. All nodes but the last are full, so a remainder is
  // enough to find the new head offset: 100 consumed plus 8000 more is 8100, which frees one node
  // and leaves 4028.
  void consume(size_t n) {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(n));
    head_consumed += static_cast<int64_t>(n);
    if (head_consumed >= node_bytes) full = 0;
    head_consumed %= node_bytes;
  }

  std::string front(size_t n) const { return std::string(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

  // Unlike reading everything, clearing drops a partly consumed head too, so the offset returns to
  // 0 and nodes() gives 0.
  void clear() {
    bytes.clear();
    head_consumed = 0;
    full = 0;
  }

  int32_t limit;
  std::deque<char> bytes;
  int64_t head_consumed = 0;
  int32_t full = 0;
};

// Favours lengths around node boundaries, where mistakes are likely: 0 to 15, 4064 to 4080, 8140
// to 8148, or anything up to 12215.
size_t random_length(std::mt19937 &rng) {
  switch (rng() % 4) {
    case 0:
      return rng() % 16;
    case 1:
      return node_bytes - 8 + rng() % 17;
    case 2:
      return 2 * node_bytes - 4 + rng() % 9;
    default:
      return rng() % (3 * node_bytes);
  }
}

std::string random_bytes(std::mt19937 &rng, size_t n) {
  // A small alphabet, so that newlines and zero bytes come often.
  static const char alphabet[] = {'a', 'b', 'c', '\n', 'x', '\0', 'y', 'z'};
  std::string s(n, '\0');
  for (char &c : s) c = alphabet[rng() % sizeof alphabet];
  return s;
}

// Predicts the line from the model before calling the queue, then consumes the same bytes from the
// model. It returns void because the ASSERT macros require that.
void expect_line(krel_data_queue &q, queue_model &m, krel_string_buffer &line, report_recorder &reports) {
  size_t cap = static_cast<size_t>(line.capacity);
  auto newline = std::find(m.bytes.begin(), m.bytes.end(), '\n');
  size_t length = static_cast<size_t>(newline - m.bytes.begin());
  bool had_newline = newline != m.bytes.end();
  size_t before_reports = reports.count();
  int got = q.get_line(line);
  if (m.nodes() == 0 || m.bytes.empty()) {
    ASSERT_EQ(got, 0);
    return;
  }
  size_t taken = std::min(length, cap);
  ASSERT_EQ(got, static_cast<int>(taken));
  ASSERT_EQ(text_of(line), m.front(taken));
  // A line that exactly fills the buffer also counts as cut, and its newline stays queued. With
  // capacity 3, "abc\n" gives "abc" and a report; the next call returns 0 and only removes the
  // newline.
  bool cut = length >= cap;
  ASSERT_EQ(reports.count() - before_reports, cut ? 1u : 0u);
  m.consume(taken + (had_newline && !cut ? 1 : 0));
}

void expect_copy(krel_data_queue &q, queue_model &m, krel_string_buffer &text) {
  size_t cap = static_cast<size_t>(text.capacity);
  std::string before = text_of(text);
  int got = q.copy_text_without_remove(text);
  if (m.nodes() == 0) {
    ASSERT_EQ(got, 1);
    ASSERT_EQ(text_of(text), before);
    return;
  }
  // A node that has been read empty gives 0, whereas a queue with no node at all gives 1.
  if (m.bytes.empty()) {
    ASSERT_EQ(got, 0);
    return;
  }
  size_t zero = static_cast<size_t>(std::find(m.bytes.begin(), m.bytes.end(), '\0') - m.bytes.begin());
  // The zero counts only if the copy reaches it before the buffer is full. For "ab", a zero and
  // "cd", capacity 3 stops at the zero, while capacity 2 stops for lack of space; both keep "ab".
  if (zero < m.bytes.size() && zero < cap) {
    ASSERT_EQ(got, 0);
    ASSERT_EQ(text_of(text), m.front(zero));
  } else if (m.bytes.size() >= cap) {
    // Reaching the capacity is a failure even when the unread bytes fit exactly, so success needs
    // at least one spare place.
    ASSERT_EQ(got, 0);
    ASSERT_EQ(text_of(text), m.front(cap));
  } else {
    ASSERT_EQ(got, 1);
    ASSERT_EQ(text_of(text), m.front(m.bytes.size()));
  }
}

void run_model(unsigned seed, int32_t limit, int line_capacity) {
  std::mt19937 rng(seed);
  report_recorder reports;
  krel_data_queue q(limit);
  queue_model m(limit);
  // Shared by the line and copy steps, so it carries old content into each call and shows whether
  // that content is replaced or left alone as expected.
  krel_string_buffer text;
  text.init_heap(line_capacity);
  text.set_quiet(1);
  std::vector<char> out;

  for (int step = 0; step < 4000; step++) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    switch (rng() % 10) {
      case 0: {
        std::string s = random_bytes(rng, 1);
        int expected = m.append(s);
        ASSERT_EQ(q.append_byte(static_cast<unsigned char>(s[0])), expected);
        break;
      }
      case 1:
      case 2: {
        std::string s = random_bytes(rng, random_length(rng));
        int expected = m.append(s);
        ASSERT_EQ(q.append_bytes(s.data(), static_cast<int>(s.size())), expected);
        break;
      }
      case 3: {
        std::string s = random_bytes(rng, random_length(rng));
        // append_text finds the end by the terminator, so a zero inside would make the queue take
        // fewer bytes than the model.
        s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
        int expected = m.append(s);
        ASSERT_EQ(q.append_text(s.c_str()), expected);
        break;
      }
      case 4:
      case 5: {
        size_t n = random_length(rng);
        // One byte more than requested, filled with a value the random alphabet lacks, so a write
        // past the count is noticed. It also keeps the pointer valid when n is 0.
        out.assign(n + 1, '\x7f');
        size_t expected = std::min(n, m.bytes.size());
        ASSERT_EQ(q.read_block(out.data(), static_cast<int>(n)), static_cast<int>(expected));
        ASSERT_EQ(std::string(out.data(), expected), m.front(expected));
        ASSERT_EQ(out[expected], '\x7f') << "no byte written past the count";
        m.consume(expected);
        break;
      }
      case 6:
        expect_line(q, m, text, reports);
        break;
      case 7:
        expect_copy(q, m, text);
        break;
      case 8:
        // Clears in about one step of 80, so that the queue has time to grow across several nodes
        // in between.
        if (rng() % 8 == 0) {
          q.clear();
          m.clear();
        }
        break;
      default:
        ASSERT_EQ(q.get_available_bytes(), static_cast<int>(m.bytes.size()));
        break;
    }
    ASSERT_EQ(q.node_count, m.nodes());
    ASSERT_EQ(q.full, m.full);
    ASSERT_EQ(q.is_empty(), m.bytes.empty() ? 1 : 0);
    ASSERT_EQ(q.get_available_bytes(), static_cast<int>(m.bytes.size()));
    int expected_space =
        limit < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, int64_t(limit) * node_bytes - m.used_total()));
    // Limit 0 is left out: the model appends without bound for it, while the formula above would
    // give 0.
    if (limit != 0) {
      ASSERT_EQ(q.get_remaining_space(), expected_space);
    }
  }
  // Only cut lines, full copies and zero bytes may be reported. Any other text, such as one about
  // a damaged node list, fails the run.
  for (const recorded_report &r : reports.reports()) {
    EXPECT_TRUE(r.text == "Warning in krel_data_queue::get_line(), dest buffer full." ||
                r.text == "Warning in krel_data_queue::copy_text_without_remove(), dest buffer full." ||
                r.text == "Warning in krel_data_queue::copy_text_without_remove(), bailing on data zero.")
        << r.text;
  }
}

struct model_case {
  unsigned seed;
  int32_t limit;
  int line_capacity;
};

// GoogleTest finds this by argument lookup and prints the case in readable form; otherwise a
// failure would show the struct as raw bytes.
void PrintTo(const model_case &c, std::ostream *out) {
  *out << "seed " << c.seed << ", node limit " << c.limit << ", line capacity " << c.line_capacity;
}

class data_queue_model : public testing::TestWithParam<model_case> {};

TEST_P(data_queue_model, matches_a_byte_deque) {
  const model_case &c = GetParam();
  run_model(c.seed, c.limit, c.line_capacity);
}

// Limits -1 and 0 run unbounded and 1 to 5 bounded. The capacities 3 and 40 make cut lines and
// full copies frequent, while the large ones let texts run across nodes.
INSTANTIATE_TEST_SUITE_P(seeds, data_queue_model,
                         testing::Values(model_case{1, -1, 5999}, model_case{2, -1, 40}, model_case{3, 0, 5999},
                                         model_case{4, 1, 5999}, model_case{5, 2, 100}, model_case{6, 3, 5000},
                                         model_case{7, 5, 9000}, model_case{8, -1, 3}));

}  // namespace
