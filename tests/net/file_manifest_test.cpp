// The updater's manifest: its line syntax, the saved form and its round trip, the
// names that must not leave the managed directory, saving whole or not at all, the
// check of recorded files against the disk, the exclude list, and the compressed
// remote manifest with its bound.

#include "net/file_manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "net/exclude_list.h"
#include "net/manifest_inflater.h"
#include "runtime/file_open.h"
#include "support/deflated.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// The exact bytes save_file() puts before the entries. The tests compare whole files with it, so a
// change of one blank here or there fails them; on loading, these lines count as comments and an
// empty line.
const char header[] =
    "# This is an automatically generated file - do not modify\n"
    "# It contains a list of the files currently managed by the\n"
    "# updater.  Changing or deleting it may cause your next\n"
    "# update to download far more things than it needs.\n"
    "\n";

const char hash_a[] = "0123456789abcdef0123456789abcdef";
const char hash_b[] = "fedcba9876543210fedcba9876543210";

// A copy of one entry's values, so that whole lists compare by content in one expectation,
// whatever the manifest does with its own nodes later.
struct entry_view {
  std::string hash;
  int32_t size;
  std::string name;
  bool operator==(const entry_view &other) const {
    return hash == other.hash && size == other.size && name == other.name;
  }
};

// Lets a failed comparison print its entries readably; the quotes make blanks at the end of a name
// visible.
std::ostream &operator<<(std::ostream &out, const entry_view &e) {
  return out << "{" << e.hash << ", " << e.size << ", '" << e.name << "'}";
}

// Follows the links from head, so the result also fixes the order of the list. Null texts become
// "(null)", since a std::string cannot be made from a null pointer.
std::vector<entry_view> entries_of(const mzu_file_manifest_entry *head) {
  std::vector<entry_view> list;
  for (const mzu_file_manifest_entry *e = head; e != nullptr; e = e->next) {
    list.push_back({e->hash ? e->hash : "(null)", e->size, e->name ? e->name : "(null)"});
  }
  return list;
}

// One line as save_file() writes it, with the size right-aligned in ten columns: 12 gets eight
// blanks of padding, while 1234567890 fills the field. A line of 200 characters or more would be
// cut, so this serves short names only.
std::string line_of(const char *hash, int size, const char *name) {
  char text[200];
  snprintf(text, sizeof text, "%s %10d %s\n", hash, size, name);
  return text;
}

// ---- line syntax

struct line_case {
  const char *line;
  int result;
  const char *hash;  // null: no entry
  int32_t size;
  const char *name;
  const char *complaint;  // the first report of a rejected line
};

// A hash of 10 characters is rejected and one of 14 passes, even with characters that are not hex
// digits. The size is the leading number of its field: "12abc" gives 12, a negative one is kept,
// and 99999999999 is clamped to INT32_MAX. The name runs to the end of the line, blanks included.
// Empty lines and comments succeed without giving an entry.
const line_case line_cases[] = {
    {"0123456789abcdef 12 a.ogg", 1, "0123456789abcdef", 12, "a.ogg", nullptr},
    {" \t 0123456789abcdef\t12\tsounds/a.ogg", 1, "0123456789abcdef", 12, "sounds/a.ogg", nullptr},
    {"0123456789zz-Q 7 a", 1, "0123456789zz-Q", 7, "a", nullptr},
    {"0123456789abcdef 12abc a.ogg", 1, "0123456789abcdef", 12, "a.ogg", nullptr},
    {"0123456789abcdef -5 a.ogg", 1, "0123456789abcdef", -5, "a.ogg", nullptr},
    {"0123456789abcdef 99999999999 a.ogg", 1, "0123456789abcdef", INT32_MAX, "a.ogg", nullptr},
    {"0123456789abcdef 3 name with  blanks  ", 1, "0123456789abcdef", 3, "name with  blanks  ", nullptr},
    {"", 1, nullptr, 0, nullptr, nullptr},
    {"   \t", 1, nullptr, 0, nullptr, nullptr},
    {"  # a comment", 1, nullptr, 0, nullptr, nullptr},
    {"012345678A 12 a.ogg", 0, nullptr, 0, nullptr,
     "Syntax error in file manifest - bad or missing hash field for line:"},
    {"012345678 12 a.ogg", 0, nullptr, 0, nullptr,
     "Syntax error in file manifest - bad or missing hash field for line:"},
    {"0123456789abcdef x12 a.ogg", 0, nullptr, 0, nullptr,
     "Syntax error in file manifest - bad or missing file size for line:"},
    {"0123456789abcdef", 0, nullptr, 0, nullptr, "Syntax error in file manifest - bad or missing file size for line:"},
    {"0123456789abcdef 12", 0, nullptr, 0, nullptr, "Syntax error in file manifest - missing file name for line:"},
    {"0123456789abcdef 12  ", 0, nullptr, 0, nullptr, "Syntax error in file manifest - missing file name for line:"},
};

TEST(file_manifest, parses_lines_and_reports_rejected_ones_with_their_text) {
  for (const line_case &c : line_cases) {
    SCOPED_TRACE(std::string("line '") + c.line + "'");
    report_recorder reports;
    // A result of 1 does not prove that there is an entry, as a comment gives 1 too. A caller
    // tells them apart by the name, which stays null when the line held none.
    mzu_file_manifest_entry entry;
    EXPECT_EQ(mzu_parse_manifest_line("file manifest", c.line, &entry), c.result);
    if (c.hash) {
      EXPECT_EQ(entries_of(&entry), (std::vector<entry_view>{{c.hash, c.size, c.name}}));
      // The parsed texts belong to whoever holds the entry, so they are released here, where no
      // manifest has taken them over.
      entry.free_texts();
    } else {
      EXPECT_EQ(entry.name, nullptr);
      EXPECT_EQ(entry.hash, nullptr);
    }
    if (c.complaint) {
      std::vector<recorded_report> seen = reports.reports();
      // A rejected line makes two reports, first the complaint and then the line as it was read,
      // so the text that caused it can be found in the log.
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].text, c.complaint);
      EXPECT_EQ(seen[1].text, c.line);
      EXPECT_EQ(seen[0].level, (uint32_t)krel_log_ferr);
      EXPECT_EQ(seen[0].facility, krel_fac_updater);
    } else {
      EXPECT_EQ(reports.count(), 0u);
    }
  }
}

// ---- names that would leave the directory

struct name_case {
  const char *name;
  int safe;
};

// What counts is ".." as a whole path component, not dots as such: ".hidden" and "a.b/c.d" pass. A
// leading slash, a backslash anywhere, and the characters below 32 as well as 127 are refused.
const name_case name_cases[] = {
    {"sounds/rain.ogg", 1},
    {".hidden", 1},
    {"a.b/c.d", 1},
    {"name with blanks", 1},
    {"", 0},
    {"..", 0},
    {"../outside", 0},
    {"sounds/../../outside", 0},
    {"sounds/..", 0},
    {"/etc/passwd", 0},
    {"sounds\\..\\outside", 0},
    {"a\\b", 0},
    {"tab\there", 0},
    {"bell\x07", 0},
    {"delete\x7f", 0},
    {"ends in CR\r", 0},
    {"CR\rinside", 0},
    {"escape\x1b[2J", 0},
};

TEST(file_manifest, names_that_would_leave_the_directory_are_refused_and_the_rest_applies) {
  std::string remote_text;
  std::string local_text = header;
  std::vector<entry_view> expected;
  for (const name_case &c : name_cases) {
    SCOPED_TRACE(std::string("name '") + c.name + "'");
    EXPECT_EQ(mzu_file_manifest_name_is_safe(c.name), c.safe);
    report_recorder reports;
    std::string line = std::string(hash_a) + " 5 " + c.name;
    mzu_file_manifest_entry entry;
    // Tabs and blanks around an empty name leave no name at all: a syntax error.
    bool has_name = c.name[0] != 0;
    // A refused name still gives 1, with the entry left empty. Only a syntax error gives 0, so one
    // bad name does not cost the rest of the manifest.
    EXPECT_EQ(mzu_parse_manifest_line("downloaded data", line.c_str(), &entry), has_name ? 1 : 0);
    if (c.safe) {
      ASSERT_NE(entry.name, nullptr);
      EXPECT_STREQ(entry.name, c.name);
      entry.free_texts();
      EXPECT_EQ(reports.count(), 0u);
      expected.push_back({hash_a, 5, c.name});
    } else {
      EXPECT_EQ(entry.name, nullptr);
      if (has_name) {
        EXPECT_EQ(reports.count_containing("Refused file name in downloaded data"), 1u);
        // The log never receives the control characters.
        for (const recorded_report &r : reports.reports()) {
          // Without the cast, a platform with signed char would see bytes from 128 up as negative,
          // and so as less than 32.
          for (char ch : r.text) EXPECT_FALSE((unsigned char)ch < 32 || ch == 127) << r.text;
        }
      }
    }
    // A CR right before the line end belongs to the line end in both readers.
    if (has_name && std::string(c.name).find('\r') == std::string::npos) {
      // The empty name stays out of both texts too: its line is a syntax error, which would end
      // either reader early. The names left out for their CR would not behave alike: "ends in CR"
      // would lose it to the line end and load as an ordinary name.
      local_text += line + "\n";
      remote_text += line + "\n";
    }
  }

  // A local manifest: every safe line still loads.
  report_recorder reports;
  scratch_directory dir;
  mzu_file_manifest manifest;
  std::vector<entry_view> expected_local;
  for (const entry_view &e : expected) expected_local.push_back(e);
  // The result counts the entries that were loaded, so the refused names in between are neither
  // counted nor treated as an error.
  EXPECT_EQ(manifest.load_file(dir.write_file("local.lst", local_text).c_str()), (int32_t)expected_local.size());
  EXPECT_EQ(entries_of(manifest.head), expected_local);

  // A remote manifest: the same.
  mzu_manifest_inflater inflater;
  ASSERT_EQ(inflater.begin(), 1);
  // Every line in this text ends in a line feed, so all entries are there without a call that
  // finishes the last line.
  EXPECT_EQ(inflater.add_text(remote_text.data(), (int32_t)remote_text.size()), 1);
  EXPECT_EQ(entries_of(inflater.head), expected);
}

// A remote manifest published with CR LF line ends: the CR is part of the line end, so
// every name arrives as published, however the blocks split the text; a CR elsewhere
// in a name still refuses it, and the refused lines are counted.
TEST(file_manifest, a_remote_manifest_with_cr_lf_line_ends_keeps_its_names) {
  // The last line ends in a bare CR without a line feed, and one name has a CR in its middle. So
  // the text holds both a CR that must be dropped and one that must refuse its line.
  const std::string text = std::string(hash_a) + " 5 sounds/a.ogg\r\n" + hash_b + " 6 music/b c.ogg\r\n" +
                           "# note\r\n" + "\r\n" + hash_a + " 7 bad\rname\r\n" + hash_b + " 8 last.ogg\r";
  const std::vector<entry_view> expected = {
      {hash_a, 5, "sounds/a.ogg"}, {hash_b, 6, "music/b c.ogg"}, {hash_b, 8, "last.ogg"}};
  // Both ends are included, so an empty first block and an empty second block are tried as well.
  // The hard splits are those between a CR and its line feed, where the reader cannot yet know
  // what the CR belongs to.
  for (size_t split = 0; split <= text.size(); split++) {
    SCOPED_TRACE("split at " + std::to_string(split));
    report_recorder reports;
    mzu_manifest_inflater inflater;
    ASSERT_EQ(inflater.begin(), 1);
    EXPECT_EQ(inflater.add_text(text.data(), (int32_t)split), 1);
    EXPECT_EQ(inflater.add_text(text.data() + split, (int32_t)(text.size() - split)), 1);
    // The last line has no line feed, so it becomes an entry only here.
    EXPECT_EQ(inflater.finish_text(), 1);
    EXPECT_EQ(entries_of(inflater.head), expected);
    EXPECT_EQ(inflater.refused, 1);
    EXPECT_EQ(reports.count_containing("Refused file name in downloaded data"), 1u);
  }
  // The count starts again with the next manifest.
  mzu_manifest_inflater inflater;
  ASSERT_EQ(inflater.begin(), 1);
  EXPECT_EQ(inflater.add_text(text.data(), (int32_t)text.size()), 1);
  // A second begin() on an inflater in use must clear what the first manifest left, here its one
  // refused line.
  ASSERT_EQ(inflater.begin(), 1);
  EXPECT_EQ(inflater.refused, 0);
}

// ---- the saved form

TEST(file_manifest, an_empty_manifest_saves_as_its_header) {
  scratch_directory dir;
  mzu_file_manifest manifest;
  EXPECT_EQ(manifest.save_file(dir.file("m.lst").c_str()), 1);
  EXPECT_EQ(dir.read_file("m.lst"), header);
}

TEST(file_manifest, a_saved_manifest_loads_back_in_its_order) {
  report_recorder reports;
  scratch_directory dir;
  // Three entries in loose form: blanks before the hash, tabs between the fields, a CR LF line end
  // and a last line with no end at all. The two blanks after "two.ogg" are part of that name and
  // must survive the round trip.
  std::string text = std::string(header) + "  " + hash_a + " 12 sounds/one two.ogg  \n" + "# a comment\n\n" + hash_b +
                     "xyz\t1234567890\tmusic/b.ogg\r\n" + hash_a + " 0 c";
  mzu_file_manifest manifest;
  EXPECT_EQ(manifest.load_file(dir.write_file("in.lst", text).c_str()), 3);
  std::vector<entry_view> expected = {
      {hash_a, 12, "sounds/one two.ogg  "}, {std::string(hash_b) + "xyz", 1234567890, "music/b.ogg"}, {hash_a, 0, "c"}};
  EXPECT_EQ(entries_of(manifest.head), expected);

  ASSERT_EQ(manifest.save_file(dir.file("out.lst").c_str()), 1);
  // Saving writes one form, whatever the input looked like: no leading blanks, a padded size and a
  // line feed after each entry, the last one included. The comments of the loaded file are not
  // kept.
  EXPECT_EQ(dir.read_file("out.lst"), std::string(header) + line_of(hash_a, 12, "sounds/one two.ogg  ") +
                                          line_of((std::string(hash_b) + "xyz").c_str(), 1234567890, "music/b.ogg") +
                                          line_of(hash_a, 0, "c"));
  EXPECT_FALSE(dir.read_file("out.lst").empty());
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"in.lst", "out.lst"})) << "no temporary file is left behind";

  // Loading the saved form into a second manifest shows that the padding and the header read back
  // as nothing but layout.
  mzu_file_manifest again;
  EXPECT_EQ(again.load_file(dir.file("out.lst").c_str()), 3);
  EXPECT_EQ(entries_of(again.head), expected);
  EXPECT_EQ(reports.count(), 0u);
}

TEST(file_manifest, loading_stops_at_a_rejected_line_and_keeps_what_came_before) {
  report_recorder reports;
  scratch_directory dir;
  std::string text = std::string(hash_a) + " 1 a\n" + "XYZ 2 b\n" + hash_a + " 3 c\n";
  mzu_file_manifest manifest;
  // The count of entries is not returned for a partly read file: -1 tells the caller that the list
  // is incomplete, though the entry before the bad line is there. The valid line for c after it is
  // never reached.
  EXPECT_EQ(manifest.load_file(dir.write_file("m.lst", text).c_str()), -1);
  EXPECT_EQ(entries_of(manifest.head), (std::vector<entry_view>{{hash_a, 1, "a"}}));
  EXPECT_EQ(reports.count_text("XYZ 2 b"), 1u);

  mzu_file_manifest missing;
  // A file that cannot be opened gives the same -1 as a syntax error, so the result alone does not
  // tell the two apart.
  EXPECT_EQ(missing.load_file(dir.file("none.lst").c_str()), -1);
}

TEST(file_manifest, short_hashes_are_reported_and_written_all_the_same) {
  report_recorder reports;
  scratch_directory dir;
  mzu_file_manifest manifest;
  // The texts are string literals behind a const_cast, so this entry, unlike a parsed one, must
  // never be given to free_texts().
  mzu_file_manifest_entry entry = {const_cast<char *>("a.ogg"), const_cast<char *>("0123456789"), 4, nullptr};
  EXPECT_EQ(manifest.update_entry(&entry), 1);
  // The short hash is only reported: the save goes on and succeeds, and the entry is written with
  // its hash unchanged.
  ASSERT_EQ(manifest.save_file(dir.file("m.lst").c_str()), 1);
  EXPECT_EQ(dir.read_file("m.lst"), std::string(header) + line_of("0123456789", 4, "a.ogg"));
  EXPECT_EQ(reports.count_text("Error in mzu_file_manifest::save_file(), file 'a.ogg' had short hash len of 10.\n"),
            1u);
}

// ---- saving whole or not at all

FILE *open_full_device(const char *, const char *) {
  // On Linux this device opens normally and fails each write for want of space. With buffered
  // output the error may show only at the flush or the close, so a save that checked just the
  // opening would take this for success.
  return fopen("/dev/full", "wb");
}

TEST(file_manifest, a_save_that_fails_leaves_the_old_file_as_it_was) {
  report_recorder reports;
  scratch_directory dir;
  std::string old_text = std::string(header) + line_of(hash_a, 1, "old.ogg");
  std::string path = dir.write_file("m.lst", old_text);
  mzu_file_manifest manifest;
  mzu_file_manifest_entry entry = {const_cast<char *>("new.ogg"), const_cast<char *>(hash_b), 2, nullptr};
  manifest.update_entry(&entry);
  std::string message = "Error in mzu_file_manifest::save_file() - unable to save file '" + path + "'.";

  // Every write fails, as on a full disk.
  krel_set_fopen_hook(open_full_device);
  EXPECT_EQ(manifest.save_file(path.c_str()), 0);
  // The hook must be gone before the next saves, or the last one below would also end up on the
  // full device.
  krel_set_fopen_hook(nullptr);
  EXPECT_EQ(dir.read_file("m.lst"), old_text);
  EXPECT_EQ(reports.count_text(message), 1u);

  // Nowhere to write.
  std::string nowhere = dir.file("no/such/dir/m.lst");
  // Here the opening itself fails, as the directories do not exist. The caller sees the same
  // result and the same message as for a full disk.
  EXPECT_EQ(manifest.save_file(nowhere.c_str()), 0);
  EXPECT_EQ(reports.count_text("Error in mzu_file_manifest::save_file() - unable to save file '" + nowhere + "'."), 1u);

  // The failed saves must not have cost the manifest its entries: the same object now saves whole
  // over the old file.
  EXPECT_EQ(manifest.save_file(path.c_str()), 1);
  EXPECT_EQ(dir.read_file("m.lst"), std::string(header) + line_of(hash_b, 2, "new.ogg"));
}

// ---- changing entries, checking the disk

TEST(file_manifest, update_entry_changes_a_known_name_and_puts_a_new_one_first) {
  scratch_directory dir;
  mzu_file_manifest manifest;
  std::string text = std::string(hash_a) + " 1 a\n" + hash_a + " 2 b\n";
  ASSERT_EQ(manifest.load_file(dir.write_file("m.lst", text).c_str()), 2);

  mzu_file_manifest_entry changed = {const_cast<char *>("b"), const_cast<char *>(hash_b), 20, nullptr};
  // The result tells the cases apart: 0 when a known name took new values, 1 when an entry was
  // added. A changed entry keeps its place, so b stays last while c goes to the front.
  EXPECT_EQ(manifest.update_entry(&changed), 0);
  mzu_file_manifest_entry added = {const_cast<char *>("c"), const_cast<char *>(hash_b), 30, nullptr};
  EXPECT_EQ(manifest.update_entry(&added), 1);
  EXPECT_EQ(entries_of(manifest.head),
            (std::vector<entry_view>{{hash_b, 30, "c"}, {hash_a, 1, "a"}, {hash_b, 20, "b"}}));
  EXPECT_EQ(manifest.find(&added), manifest.head);
  // Only the name takes part in the search, so the hash may be null and the size 0.
  mzu_file_manifest_entry unknown = {const_cast<char *>("d"), nullptr, 0, nullptr};
  EXPECT_EQ(manifest.find(&unknown), nullptr);
}

TEST(file_manifest, remove_missing_files_keeps_regular_files_of_the_recorded_size) {
  report_recorder reports;
  scratch_directory dir;
  ASSERT_EQ(mkdir(dir.file("files").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("files/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("files/a_directory").c_str(), 0700), 0);
  dir.write_file("files/sub/kept one.ogg", "12345");
  dir.write_file("files/other_size.ogg", "123");
  dir.write_file("files/kept_two.ogg", "");
  // Each entry tries one reason. The first matches its 5 bytes; other_size.ogg is recorded with 4
  // but has 3; missing.ogg and the directory are recorded with 0, so that only the check for a
  // regular file can drop them; kept_two.ogg shows that an empty file with size 0 stays.
  std::string text = std::string(hash_a) + " 5 sub/kept one.ogg\n" + hash_a + " 4 other_size.ogg\n" + hash_a +
                     " 0 missing.ogg\n" + hash_a + " 0 a_directory\n" + hash_a + " 0 kept_two.ogg\n" +
                     // A duplicate that is dropped must leave the first one findable.
                     hash_a + " 9 sub/kept one.ogg\n";
  mzu_file_manifest manifest;
  // Loading reports the duplicate but still lists it, hence six entries and not five.
  ASSERT_EQ(manifest.load_file(dir.write_file("m.lst", text).c_str()), 6);
  EXPECT_EQ(reports.count_containing("duplicate"), 1u);

  // The result is the number of entries left, not of those removed: four of the six go.
  EXPECT_EQ(manifest.remove_missing_files(dir.file("files").c_str()), 2);
  EXPECT_EQ(entries_of(manifest.head),
            (std::vector<entry_view>{{hash_a, 5, "sub/kept one.ogg"}, {hash_a, 0, "kept_two.ogg"}}));
  mzu_file_manifest_entry probe = {const_cast<char *>("sub/kept one.ogg"), nullptr, 0, nullptr};
  // The dropped duplicate had the same name as this entry. Removing it from the index by name
  // alone could have taken the first one out, leaving it in the list but not to be found.
  EXPECT_EQ(manifest.find(&probe), manifest.head);
  probe.name = const_cast<char *>("missing.ogg");
  EXPECT_EQ(manifest.find(&probe), nullptr);
  // The index must shrink along with the list, or a look-up could reach an entry that is gone.
  EXPECT_EQ(manifest.index.count, 2);
}

// ---- exclude list

TEST(exclude_list, names_compare_byte_for_byte_and_comments_say_nothing) {
  scratch_directory dir;
  // Blanks before a name are skipped but those after it belong to it, so "with trailing" without
  // them is a different name. Three of the six lines hold a name, and the last counts without a
  // line end.
  std::string path = dir.write_file("x.lst",
                                    "# kept by hand\n"
                                    "\n"
                                    "   \t# a comment after blanks\n"
                                    "  sounds/mine.ogg\n"
                                    "with trailing  \n"
                                    "last");
  mzu_exclude_list list;
  EXPECT_EQ(list.load_file(path.c_str()), 3);
  struct probe_case {
    const char *name;
    int excluded;
  } probes[] = {
      {"sounds/mine.ogg", 1},   {"with trailing  ", 1}, {"with trailing", 0},  {"last", 1},
      {"  sounds/mine.ogg", 0}, {"SOUNDS/MINE.OGG", 0}, {"# kept by hand", 0},
  };
  for (const probe_case &p : probes) {
    mzu_file_manifest_entry entry = {const_cast<char *>(p.name), nullptr, 0, nullptr};
    EXPECT_EQ(list.contains(&entry), p.excluded) << p.name;
  }

  mzu_exclude_list empty;
  mzu_file_manifest_entry entry = {const_cast<char *>("last"), nullptr, 0, nullptr};
  // A list that was never loaded excludes nothing, so it can be asked without a check.
  EXPECT_EQ(empty.contains(&entry), 0);
  EXPECT_EQ(empty.load_file(dir.file("none").c_str()), -1);
}

// ---- the compressed remote manifest

TEST(manifest_inflater, reads_zlib_and_gzip_in_any_blocks) {
  report_recorder reports;
  // The last line has no line end, so the inflater cannot know that it is complete until the
  // stream is finished.
  std::string text = std::string("# published list\n") + hash_a + " 12 sounds/a.ogg\n" + hash_b + " 34 music/b c.ogg";
  std::vector<entry_view> expected = {{hash_a, 12, "sounds/a.ogg"}, {hash_b, 34, "music/b c.ogg"}};
  for (bool gzip : {true, false}) {
    // Blocks of one byte put a boundary inside every field and header, 7 falls out of step with
    // the lines, and 100000 takes the whole stream in one call.
    for (size_t block : {(size_t)1, (size_t)7, (size_t)100000}) {
      SCOPED_TRACE(std::string(gzip ? "gzip" : "zlib") + ", blocks of " + std::to_string(block));
      std::string data = deflated(text, gzip);
      mzu_manifest_inflater inflater;
      ASSERT_EQ(inflater.begin(), 1);
      for (size_t at = 0; at < data.size(); at += block) {
        ASSERT_EQ(inflater.add_data(data.data() + at, (int32_t)std::min(block, data.size() - at)), 1);
      }
      // The second line has been inflated but is still held back as unfinished; finish() turns it
      // into the second entry.
      EXPECT_EQ(inflater.count, 1);
      EXPECT_EQ(inflater.finish(), 1);
      // Ending the inflation leaves the finished list and its count in place, to be read
      // afterwards.
      inflater.end();
      EXPECT_EQ(inflater.count, 2);
      EXPECT_EQ(entries_of(inflater.head), expected);
    }
  }
  EXPECT_EQ(reports.count(), 0u);
}

// Only a stream that reached its end (the gzip trailer read and checked) is a whole
// manifest: cut anywhere before, its lines so far are dropped, whatever the form.
TEST(manifest_inflater, a_stream_cut_before_its_end_is_abandoned_at_finish) {
  // The last name shows the danger of a cut: text that stopped at "music/track10" would still
  // parse as a valid line, with the wrong name. The lines alone cannot show that something is
  // gone; the end of the stream can.
  std::string text = std::string(hash_a) + " 12 sounds/a.ogg\n" + hash_b + " 34 music/track100\n";
  for (bool gzip : {true, false}) {
    std::string data = deflated(text, gzip);
    for (size_t cut = 0; cut <= data.size(); cut++) {
      SCOPED_TRACE(std::string(gzip ? "gzip" : "zlib") + ", cut at " + std::to_string(cut));
      report_recorder reports;
      mzu_manifest_inflater inflater;
      ASSERT_EQ(inflater.begin(), 1);
      // A block that stops early is no error in itself, as more may follow. Only finish() can
      // decide that the rest never came.
      ASSERT_EQ(inflater.add_data(data.data(), (int32_t)cut), 1);
      bool whole = cut == data.size();
      EXPECT_EQ(inflater.finish(), whole ? 1 : 0);
      // The count goes back to 0 together with the list, even when the first line had already
      // become an entry.
      EXPECT_EQ(inflater.count, whole ? 2 : 0);
      EXPECT_EQ(inflater.head == nullptr, !whole);
      EXPECT_EQ(reports.count_containing("the manifest ends inside its compressed stream"), whole ? 0u : 1u);
    }
  }
}

// The shapes a published manifest's body may take. A gzip file may hold several
// members, read one after another as one text (as zcat reads them); after the end only
// another member or nothing may follow. Each body is fed in two blocks split at every
// point, so that a member's end, the next one's magic bytes and its header fall on
// either side of a block boundary.
TEST(manifest_inflater, members_and_what_may_follow_the_end_of_the_stream) {
  const std::string first = std::string(hash_a) + " 12 sounds/a.ogg\n" + hash_b + " 34 music/b.ogg\n";
  // This text has no line end at its end, so its last entry also depends on finish().
  const std::string second = std::string(hash_b) + " 5 c.ogg\n" + hash_a + " 6 sounds/d.ogg";
  const std::vector<entry_view> first_entries = {{hash_a, 12, "sounds/a.ogg"}, {hash_b, 34, "music/b.ogg"}};
  std::vector<entry_view> both = first_entries;
  both.push_back({hash_b, 5, "c.ogg"});
  both.push_back({hash_a, 6, "sounds/d.ogg"});
  const std::string gz_first = deflated(first, true);
  const std::string gz_second = deflated(second, true);
  const char *unended = "the manifest ends inside its compressed stream";
  const char *not_a_member = "data after the end of the compressed manifest is not another gzip member";
  const char *inflate_failed = "ZLip inflate failed?";
  struct stream_case {
    const char *name;
    std::string data;
    // Empty: the manifest is refused with the report.
    std::vector<entry_view> entries;
    const char *report;
  };
  // The line that runs on is cut after 20 of the 32 characters of its hash, so the unfinished line
  // must be carried from one member to the next. A lone first magic byte could still become a
  // member and so counts as a cut stream, while a byte that cannot start one is refused as foreign
  // data.
  const stream_case cases[] = {
      {"one gzip member", gz_first, first_entries, nullptr},
      {"a zlib stream", deflated(first + second, false), both, nullptr},
      {"two gzip members", gz_first + gz_second, both, nullptr},
      {"three members, the middle one empty", gz_first + deflated("", true) + gz_second, both, nullptr},
      {"a line that runs on into the next member",
       deflated(first + second.substr(0, 20), true) + deflated(second.substr(20), true), both, nullptr},
      {"the second member cut in half", gz_first + gz_second.substr(0, gz_second.size() / 2), {}, unended},
      {"the second member's magic bytes alone", gz_first + "\x1f\x8b", {}, unended},
      {"one magic byte", gz_first + "\x1f", {}, unended},
      {"text after the end", gz_first + "junk", {}, not_a_member},
      {"a line end after the end", gz_first + "\n", {}, not_a_member},
      {"zero padding after the end", gz_first + std::string(64, '\0'), {}, not_a_member},
      {"a zlib stream after a gzip member", gz_first + deflated(second, false), {}, not_a_member},
      {"a gzip member after a zlib stream", deflated(first, false) + gz_second, {}, not_a_member},
      {"a byte after a zlib stream", deflated(first, false) + "\n", {}, not_a_member},
      {"magic bytes and then no member", gz_first + "\x1f\x8bjunk and more junk", {}, inflate_failed},
  };
  for (const stream_case &c : cases) {
    for (size_t split = 0; split <= c.data.size(); split++) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
      report_recorder reports;
      mzu_manifest_inflater inflater;
      ASSERT_EQ(inflater.begin(), 1);
      int fed = inflater.add_data(c.data.data(), (int32_t)split);
      // A refusal in the first block must not be hidden by the result of the second, so the second
      // is fed only after a success.
      if (fed) fed = inflater.add_data(c.data.data() + split, (int32_t)(c.data.size() - split));
      int finished = inflater.finish();
      EXPECT_EQ(finished, c.entries.empty() ? 0 : 1);
      EXPECT_EQ(entries_of(inflater.head), c.entries);
      if (c.report == nullptr) {
        EXPECT_EQ(reports.count(), 0u);
      } else {
        // Exactly one report, although finish() is called even after a refusal: it must not
        // complain about the same manifest again.
        EXPECT_EQ(reports.count(), 1u);
        EXPECT_EQ(reports.count_containing(c.report), 1u);
      }
      // Once refused, the manifest takes nothing more, not even a whole member.
      if (!fed) {
        // This data is a valid gzip member on its own, so the 0 comes from the refusal before it
        // and not from the data.
        EXPECT_EQ(inflater.add_data(gz_second.data(), (int32_t)gz_second.size()), 0);
        EXPECT_EQ(inflater.finish(), 0);
        EXPECT_EQ(inflater.head, nullptr);
      }
    }
  }
}

TEST(manifest_inflater, a_bad_line_or_bad_data_abandons_the_manifest) {
  report_recorder reports;
  mzu_manifest_inflater inflater;
  ASSERT_EQ(inflater.begin(), 1);
  // The middle line fails on its first field, as "not" is too short for a hash. Unlike a local
  // load, which keeps the entries before a bad line, the inflater drops the whole list.
  std::string data = deflated(std::string(hash_a) + " 1 a\nnot a line\n" + hash_a + " 2 b\n", true);
  EXPECT_EQ(inflater.add_data(data.data(), (int32_t)data.size()), 0);
  EXPECT_EQ(inflater.head, nullptr);
  EXPECT_EQ(inflater.count, 0);
  EXPECT_EQ(reports.count_text("Syntax error in downloaded data - bad or missing hash field for line:"), 1u);

  // begin() makes the abandoned inflater usable again; without it the next block would be refused
  // whatever it held.
  ASSERT_EQ(inflater.begin(), 1);
  std::string plain = std::string(hash_a) + " 1 a\n";
  // Uncompressed text has neither a gzip nor a zlib header, so inflating fails before any line is
  // parsed, although the line itself is well formed.
  EXPECT_EQ(inflater.add_data(plain.data(), (int32_t)plain.size()), 0);
  EXPECT_EQ(
      reports.count_text("Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?"),
      1u);
}

TEST(manifest_inflater, a_manifest_that_inflates_past_the_limit_is_abandoned) {
  report_recorder reports;
  // Well-formed lines, so that only the size can stop it: about 9 MiB from a few KiB.
  std::string line = std::string(hash_a) + " 1 sounds/same.ogg\n";
  std::string text;
  while (text.size() <= (size_t)mzu_manifest_inflated_limit + 1024 * 1024) text += line;
  std::string data = deflated(text, true);
  // Shows that the input stays small, so a limit on the compressed size would not have stopped
  // this manifest.
  ASSERT_LT(data.size(), 100000u);
  mzu_manifest_inflater inflater;
  ASSERT_EQ(inflater.begin(), 1);
  EXPECT_EQ(inflater.add_data(data.data(), (int32_t)data.size()), 0);
  EXPECT_EQ(inflater.head, nullptr);
  // The size may be checked after a piece has been inflated, so an overshoot of up to 64 KiB is
  // allowed, but not the full text of over 9 MiB.
  EXPECT_LE(inflater.inflated, mzu_manifest_inflated_limit + 65536);
  EXPECT_EQ(reports.count_containing("manifest inflates to more than 8388608 bytes"), 1u);

  // Just under the limit is read whole.
  text.resize((size_t)mzu_manifest_inflated_limit - (size_t)mzu_manifest_inflated_limit % line.size());
  // The text was cut to whole lines: a line has 51 bytes and 8388608 % 51 is 26, which leaves
  // 8388582 bytes or 164482 lines. As the last one ends in a line feed, the count below is
  // complete without finish().
  data = deflated(text, true);
  ASSERT_EQ(inflater.begin(), 1);
  EXPECT_EQ(inflater.add_data(data.data(), (int32_t)data.size()), 1);
  EXPECT_EQ(inflater.count, (int32_t)(text.size() / line.size()));

  // The limit is on the whole text, whatever the number of members: two members each
  // within it but past it together are abandoned too.
  std::string half = deflated(text.substr(0, text.size() / 2 + line.size() * 1000), true);
  // Half of the text plus 1000 lines is 4194291 + 51000 = 4245291 bytes, well within the limit.
  // Twice that is 8490582, so the second member passes it only if the inflated size keeps counting
  // across members.
  ASSERT_EQ(inflater.begin(), 1);
  EXPECT_EQ(inflater.add_data(half.data(), (int32_t)half.size()), 1);
  EXPECT_EQ(inflater.add_data(half.data(), (int32_t)half.size()), 0);
  EXPECT_EQ(inflater.head, nullptr);
  // The recorder has been there since the start of the test, so the 2 is the report from the first
  // manifest and the one from this.
  EXPECT_EQ(reports.count_containing("manifest inflates to more than 8388608 bytes"), 2u);
}

}  // namespace
