/*
 * Compares the random generator with an independent Python model and checks its own rules
 * directly. For the comparison, a list of short text operations goes both to the model and to the
 * global generator, and the output lines of the two must be equal. The other tests count steps:
 * two generators that started alike and took the same number of steps give the same next raw
 * value, so a draw that steps too often or too seldom shows up there. Tests on the global
 * generator reset or seed it first, because its state carries over from one test to the next.
 */
#include "runtime/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/string_buffer.h"
#include "support/report_recorder.h"

namespace {

// Runs the independent model in tests/fixtures over the operations and returns its
// output lines.
std::vector<std::string> model_output(const std::vector<std::string> &ops) {
  // Quoted: a clone's path may hold blanks.
  std::string command = "python3 '" VELLMORA_FIXTURES "/random_oracle.py'";
  // Single quotes keep the shell from splitting or expanding an operation, so an operation must
  // not contain a single quote itself.
  for (const std::string &op : ops) command += " '" + op + "'";
  FILE *pipe = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  if (pipe == nullptr) return lines;
  // Room for a whole output line: a longer one would come back from fgets in pieces and be counted
  // as several lines, which would shift the comparison.
  char line[65536];
  while (fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  // A model that exits with an error fails the test here, even if it printed some lines first.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

// An empty field at the end is dropped, as getline finds nothing after the last separator:
// "seedtext:" gives one part, not two.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

// Calls draw n times in order and joins the results with single blanks, the form in which the
// model prints a line.
template <typename draw_fn>
std::string draws(int n, draw_fn draw) {
  std::string line;
  for (int i = 0; i < n; i++) line += (i ? " " : "") + std::to_string(draw());
  return line;
}

// The same operations on krel_global_random, through the free functions and the
// string-buffer appends where they exist. Uniform values come back as the model's
// texts when they are the same doubles.
std::vector<std::string> our_output(const std::vector<std::string> &ops, const std::vector<std::string> &expected) {
  std::vector<std::string> lines;
  Random &g = krel_global_random;
  for (const std::string &op : ops) {
    std::vector<std::string> a = split(op, ':');
    const std::string &name = a[0];
    // The last field is the number of draws in most operations, as the 20 in "range:5:2:20", but
    // in "dice:3:6" it is the number of sides.
    int n = a.size() > 1 ? atoi(a.back().c_str()) : 0;
    krel_string_buffer text;
    if (name == "new") {
      krel_random_reset();
    } else if (name == "alt") {
      g.reset_alternate();
    } else if (name == "seed") {
      std::vector<std::string> v = split(a[1], ',');
      // The number of comma-separated values picks the overload: "7" seeds with one value, "7,-3"
      // with two and "1,2,3" with three.
      if (v.size() == 1) g.seed(atoi(v[0].c_str()));
      if (v.size() == 2) g.seed(atoi(v[0].c_str()), atoi(v[1].c_str()));
      if (v.size() == 3) g.seed(atoi(v[0].c_str()), atoi(v[1].c_str()), atoi(v[2].c_str()));
    } else if (name == "seedtext") {
      // An empty seed text arrives here as a missing second part, because split drops it.
      g.seed(a.size() > 1 ? a[1].c_str() : "");
    } else if (name == "mix") {
      g.mix(n);
    } else if (name == "stir") {
      g.stir(n);
    } else if (name == "save") {
      g.save_seed();
    } else if (name == "restore") {
      g.restore_seed();
    } else if (name == "step") {
      lines.push_back(draws(n, [] { return krel_random_raw(); }));
    } else if (name == "rnd") {
      int range = atoi(a[1].c_str());
      lines.push_back(draws(n, [range] { return krel_rnd(range); }));
    } else if (name == "range") {
      int low = atoi(a[1].c_str()), high = atoi(a[2].c_str());
      lines.push_back(draws(n, [low, high] { return krel_rnd_range(low, high); }));
    } else if (name == "dice") {
      lines.push_back(std::to_string(krel_dice(atoi(a[1].c_str()), n)));
    } else if (name == "uniform") {
      // An operation that gives output adds one line, so the number of lines so far is also the
      // index of the model's line for this operation. If the model gave fewer lines, an empty one
      // is used and the comparison fails later.
      std::vector<std::string> model = split(expected.size() > lines.size() ? expected[lines.size()] : "", ' ');
      std::string line;
      for (int i = 0; i < n; i++) {
        double value = krel_random_uniform();
        // The doubles must be exactly equal. The model's text is then reused, because the two
        // languages may print the same value differently; otherwise our own value is printed so
        // that the difference can be seen.
        bool same = i < (int)model.size() && strtod(model[i].c_str(), nullptr) == value;
        line += (i ? " " : "") + (same ? model[i] : std::to_string(value));
      }
      lines.push_back(line);
    } else if (name == "hex" || name == "base32" || name == "base64" || name == "alnum") {
      if (name == "hex") text.append_random_hex(n);
      if (name == "base32") text.append_random_base32(n);
      if (name == "base64") text.append_random_base64(n);
      if (name == "alnum") text.append_random_alnum(n);
      lines.push_back(text.text());
    }
  }
  return lines;
}

// The parameter is one sequence of operations, run from a fresh state.
class random_against_model : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(random_against_model, same_values) {
  std::vector<std::string> ops = GetParam();
  // Both sides start from the reset state, whatever earlier tests did to the global generator.
  ops.insert(ops.begin(), "new");
  std::vector<std::string> expected = model_output(ops);
  ASSERT_FALSE(expected.empty()) << "the model did not run";
  EXPECT_EQ(our_output(ops, expected), expected);
}

// The values lie around the points where behaviour changes: ranges 9999, 10000 and 10001 around
// the one-step limit, range bounds in falling order or spanning all of int, dice counts of 0 and
// 501 just outside what is allowed, and draws after restore, which show that the generator returns
// to its snapshot.
INSTANTIATE_TEST_SUITE_P(
    sequences, random_against_model,
    testing::Values(std::vector<std::string>{"step:40"},
                    std::vector<std::string>{"rnd:2:30", "rnd:6:30", "rnd:100:30", "rnd:9999:20", "rnd:10000:20",
                                             "rnd:10001:20", "rnd:65536:20", "rnd:1000000:20", "rnd:1000000000:20",
                                             "step:3"},
                    std::vector<std::string>{"alt", "step:16", "rnd:20:10"},
                    std::vector<std::string>{"seed:7", "step:10"}, std::vector<std::string>{"seed:-1", "step:10"},
                    std::vector<std::string>{"seed:7,-3", "step:10"}, std::vector<std::string>{"seed:1,2,3", "step:10"},
                    std::vector<std::string>{"seedtext:krel_client", "step:10"},
                    std::vector<std::string>{"seedtext:", "step:4"},
                    std::vector<std::string>{"mix:12345", "stir:-9", "step:8", "stir:2147483647", "step:8"},
                    std::vector<std::string>{"seed:42", "step:5", "rnd:10001:3", "restore", "step:5", "save",
                                             "rnd:500:5", "restore", "rnd:500:5"},
                    std::vector<std::string>{"range:5:2:20", "range:2:5:20", "range:-10:10:20", "range:3:3:2",
                                             "range:-1000000000:1000000000:10", "range:-2147483648:2147483647:20",
                                             "range:2147483647:-2:20"},
                    std::vector<std::string>{"dice:3:6", "dice:500:1", "dice:0:6", "dice:501:6", "dice:10:20000"},
                    std::vector<std::string>{"uniform:20"},
                    std::vector<std::string>{"seed:99", "hex:64", "base32:64", "base64:64", "alnum:400"}));

TEST(random, two_default_instances_agree_and_snapshot_rewinds) {
  Random a, b;
  for (int i = 0; i < 100; i++) ASSERT_EQ(a.step(), b.step());
  for (int i = 0; i < 100; i++) ASSERT_EQ(a.rnd(1000), b.rnd(1000));
  a.restore_seed();
  Random fresh;
  EXPECT_EQ(a.raw(), fresh.raw());  // the default snapshot is the default state

  // Seeding also takes the snapshot: after 20 steps, restore_seed brings back the state right
  // after seed(7), not the default one.
  a.seed(7);
  b.seed(7);
  std::vector<uint32_t> first;
  for (int i = 0; i < 20; i++) first.push_back(a.step());
  for (int i = 0; i < 20; i++) EXPECT_EQ(b.step(), first[i]);
  a.restore_seed();
  for (int i = 0; i < 20; i++) EXPECT_EQ(a.step(), first[i]);
}

// Draws that must not step leave the state as it was; others step once or twice.
TEST(random, steps_taken_by_each_draw) {
  // Ranges below 2 have one possible result and need no step, ranges up to 10000 take one step and
  // larger ones two.
  struct {
    int range;
    int steps;
  } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {10000, 1}, {10001, 2}, {1 << 29, 2}};
  for (const auto &c : cases) {
    Random drawn, stepped;
    drawn.rnd(c.range);
    for (int i = 0; i < c.steps; i++) stepped.step();
    EXPECT_EQ(drawn.raw(), stepped.raw()) << "range " << c.range;
  }
  for (int range : {-5, 0, 1}) {
    krel_random_reset();
    EXPECT_EQ(krel_rnd(range), 1);
    Random fresh;
    EXPECT_EQ(krel_random_raw(), fresh.raw()) << "krel_rnd(" << range << ") stepped";
  }
  Random dice, fresh;
  EXPECT_EQ(dice.dice(0, 6), 0);
  EXPECT_EQ(dice.dice(501, 6), 0);
  EXPECT_EQ(dice.raw(), fresh.raw());
}

TEST(random, results_stay_in_range_across_the_one_step_limit) {
  Random r;
  r.seed(3);
  for (int range : {9999, 10000, 10001, 10002, 123456}) {
    bool saw_top = false;
    for (int i = 0; i < 200000; i++) {
      int value = r.rnd(range);
      ASSERT_GE(value, 1);
      ASSERT_LE(value, range);
      saw_top = saw_top || value == range;
    }
    // Over 200000 draws the top of a range near 10000 is missed with a chance of about e^-20. For
    // 123456 the chance is about one in five, so there the top is not required.
    EXPECT_TRUE(saw_top || range > 100000) << "range " << range;
  }
  for (int i = 0; i < 1000; i++) {
    int v = r.rnd_range(5, 2);
    ASSERT_GE(v, 2);
    ASSERT_LE(v, 5);
    double u = r.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

// The limit itself is reported: 1 << 30 gives a report and (1 << 30) - 1 gives none. Negative
// ranges give none either, and a reported draw still returns a value in range.
TEST(random, huge_ranges_are_reported_but_served) {
  report_recorder reports;
  Random r;
  int value = r.rnd(1 << 30);
  EXPECT_GE(value, 1);
  EXPECT_LE(value, 1 << 30);
  EXPECT_EQ(r.rnd(2147483647) >= 1, true);
  ASSERT_EQ(reports.count(), 2u);
  EXPECT_EQ(reports.reports()[0].text,
            "Error in Random::rnd(sint31 range), range 1073741824 was greater than 1<<30, probable negative input "
            "value.");
  EXPECT_EQ(reports.reports()[0].level, (uint32_t)krel_log_sanity);
  EXPECT_EQ(reports.reports()[0].facility, 100);
  EXPECT_EQ(reports.count_containing("range 2147483647 was"), 1u);
  reports.clear();
  r.rnd((1 << 30) - 1);
  r.rnd(-7);
  EXPECT_EQ(reports.count(), 0u);
}

// Sums of many large rolls pass the int range: they saturate at INT_MAX. Counts
// outside 1 to 500 give 0 without stepping; sides below 2 roll 1 without stepping.
TEST(random, dice_saturate_and_refuse_counts_outside_1_to_500) {
  struct dice_case {
    int count;
    int sides;
    int low;  // the result lies in [low, high]
    int high;
    int steps;  // steps taken by the generator, -1 for "some"
  };
  // Rolls with more than 10000 sides take two steps, so 500 of them take 1000, while 500 rolls of
  // 10000 sides take 500. The sum of 500 rolls of up to INT_MAX averages about 5 * 10^11, far past
  // the int range, so the low bound there can be INT_MAX too.
  const dice_case cases[] = {
      {INT_MAX, 6, 0, 0, 0},
      {INT_MAX, INT_MAX, 0, 0, 0},
      {501, 6, 0, 0, 0},
      {0, 6, 0, 0, 0},
      {-1, 6, 0, 0, 0},
      {INT_MIN, INT_MIN, 0, 0, 0},
      {3, 0, 3, 3, 0},
      {3, -5, 3, 3, 0},
      {3, INT_MIN, 3, 3, 0},
      {500, 1, 500, 500, 0},
      {1, INT_MAX, 1, INT_MAX, 2},
      {2, INT_MAX, 2, INT_MAX, 4},
      {500, INT_MAX, INT_MAX, INT_MAX, 1000},
      {500, 10000, 500, 5000000, 500},
  };
  for (const dice_case &c : cases) {
    SCOPED_TRACE("dice(" + std::to_string(c.count) + ", " + std::to_string(c.sides) + ")");
    report_recorder reports;  // ranges of 1 << 30 and more are reported at each roll
    Random rolled, stepped;
    int result = rolled.dice(c.count, c.sides);
    EXPECT_GE(result, c.low);
    EXPECT_LE(result, c.high);
    for (int i = 0; i < c.steps; i++) stepped.step();
    EXPECT_EQ(rolled.raw(), stepped.raw());
  }
  report_recorder reports;
  EXPECT_EQ(krel_dice(500, INT_MAX), INT_MAX);
  EXPECT_EQ(krel_dice(INT_MAX, INT_MAX), 0);
}

TEST(random, small_dice_stay_within_count_and_count_times_sides) {
  Random r;
  r.seed(11);
  for (int count = 1; count <= 6; count++) {
    for (int sides = 1; sides <= 12; sides++) {
      int lowest = INT_MAX, highest = INT_MIN;
      for (int i = 0; i < 3000; i++) {
        int result = r.dice(count, sides);
        lowest = result < lowest ? result : lowest;
        highest = result > highest ? result : highest;
      }
      EXPECT_GE(lowest, count) << count << "d" << sides;
      EXPECT_LE(highest, count * sides) << count << "d" << sides;
      // Both extremes are required for one or two dice: two twelves come up once in 144 rolls, so
      // 3000 rolls nearly always hold them. With three dice it is once in 1728, too rare to rely
      // on.
      if (count <= 2) {
        EXPECT_EQ(lowest, count) << count << "d" << sides;
        EXPECT_EQ(highest, count * sides) << count << "d" << sides;
      }
    }
  }
}

// A span wider than an int is drawn over the whole span, not collapsed to its lower
// bound.
TEST(random, ranges_wider_than_an_int_cover_the_span) {
  Random r;
  int negative = 0, positive = 0;
  for (int i = 0; i < 1000; i++) {
    int v = r.rnd_range(INT_MIN, INT_MAX);
    negative += v < 0;
    positive += v > 0;
    // The bounds are given in falling order, and -2 to INT_MAX holds 2147483650 values, three more
    // than INT_MAX.
    int w = r.rnd_range(INT_MAX, -2);
    ASSERT_GE(w, -2);
  }
  // About 500 of the 1000 draws should fall on each side of zero; 400 leaves a margin of some six
  // standard deviations.
  EXPECT_GT(negative, 400);
  EXPECT_GT(positive, 400);
}

TEST(random, alnum_text_avoids_h_j_s_and_double_g) {
  krel_global_random.seed(1234);
  krel_string_buffer text;
  text.append_random_alnum(5000);
  std::string s = text.text();
  // The letters left out cost no length: 5000 characters asked for are 5000 received.
  EXPECT_EQ(s.size(), 5000u);
  EXPECT_EQ(s.find_first_of("hjs"), std::string::npos);
  EXPECT_EQ(s.find("gg"), std::string::npos);
  // A single g is still allowed; the test above refuses it only when doubled.
  EXPECT_NE(s.find('g'), std::string::npos);
  EXPECT_NE(s.find('l'), std::string::npos);
}

// A buffer of 3 characters is asked for 10. Three are kept, but the generator moves on by ten
// draws of rnd(32), so later values don't depend on how much room a buffer had.
TEST(random, string_appends_draw_every_value_when_full) {
  krel_random_reset();
  krel_string_buffer small;
  small.init_heap(3);
  small.set_quiet(1);
  small.append_random_base32(10);
  EXPECT_EQ(small.length, 3);
  Random expected;
  for (int i = 0; i < 10; i++) expected.rnd(32);
  EXPECT_EQ(krel_random_raw(), expected.raw());
  small.destroy_heap();
}

TEST(random, entropy_moves_the_state_but_not_the_snapshot) {
  Random a, b, fresh;
  a.seed_from_entropy();
  b.reseed_from_entropy();
  EXPECT_NE(a.raw(), fresh.raw());
  EXPECT_NE(a.raw(), b.raw());
  a.restore_seed();
  // The raw draw above may have moved this one as well, so both are rewound before they are
  // compared.
  fresh.restore_seed();
  EXPECT_EQ(a.raw(), fresh.raw());
}

}  // namespace
