#include "app/character_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/config_directory.h"
#include "runtime/file_open.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/xml_writer.h"
#include "support/home_guard.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// load_body puts this before its bodies, and the layout test expects it byte for byte at the start
// of a saved file. ISO-8859-1 has one byte a letter, which suits names such as "M\xefra".
const char header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// A std::string must not be built from a null pointer, and a fresh record's name is null. Turning
// null into "" also lets a null font match the empty one that may come back from a file.
std::string text_of(const char *text) {
  return text ? text : "";
}

// Holds the values by copy, so a vector of these stays usable after its record is changed or
// destroyed. The columns are left out because a file does not carry them.
struct popup_values {
  std::string name;
  int32_t x, y, width, height, client_width, client_height;
};

// Walks the list from its head, so the vector has the list's own order, which the copy and reload
// tests compare. A null list gives an empty vector.
std::vector<popup_values> popups_of(const character_config &c) {
  std::vector<popup_values> out;
  for (const popup_window_geometry *w = c.popup_window_list; w; w = w->next)
    out.push_back({w->name, w->x, w->y, w->width, w->height, w->client_width, w->client_height});
  return out;
}

// The first place of each name, in order: what a load keeps of a list.
std::vector<popup_values> first_places(const std::vector<popup_values> &places) {
  // Each place is checked against the ones already kept, so the earliest wins and the order stays:
  // bag at 1, map at 2, bag at 3 gives bag at 1, map at 2.
  std::vector<popup_values> out;
  for (const popup_values &place : places) {
    bool seen = false;
    for (const popup_values &kept : out) seen = seen || kept.name == place.name;
    if (!seen) out.push_back(place);
  }
  return out;
}

// Equal in everything a file holds (an absent text counts as the empty one); b is a
// as a load gives it back, with the first place of each pop-up name.
void expect_same_record(const character_config &a, const character_config &b) {
  EXPECT_EQ(text_of(a.name), text_of(b.name));
  EXPECT_EQ(text_of(a.font), text_of(b.font));
  EXPECT_EQ(text_of(a.button_font), text_of(b.button_font));
  // The loop is driven by the record's own table through member pointers. The element name is
  // printed on a mismatch, since the expression alone would not tell which setting differs.
  for (int i = 0; i < character_config_int_field_count; i++) {
    const character_config_int_field &f = character_config_int_fields[i];
    EXPECT_EQ(a.*f.member, b.*f.member) << f.element;
  }
  // Only a is reduced to first places. b is taken as it is, so a load that kept a second window of
  // the same name fails the size check below.
  std::vector<popup_values> pa = first_places(popups_of(a)), pb = popups_of(b);
  // The loop indexes pb by the size of pa, so unequal sizes must stop here. ASSERT leaves this
  // helper only, not the test that called it; the caller has to look at HasFailure if it wants to
  // stop.
  ASSERT_EQ(pa.size(), pb.size());
  for (size_t i = 0; i < pa.size(); i++) {
    EXPECT_EQ(pa[i].name, pb[i].name) << i;
    EXPECT_EQ(pa[i].x, pb[i].x) << i;
    EXPECT_EQ(pa[i].y, pb[i].y) << i;
    EXPECT_EQ(pa[i].width, pb[i].width) << i;
    EXPECT_EQ(pa[i].height, pb[i].height) << i;
    EXPECT_EQ(pa[i].client_width, pb[i].client_width) << i;
    EXPECT_EQ(pa[i].client_height, pb[i].client_height) << i;
  }
}

class string_writer : public krel_xml_writer {
 public:
  void write_text(const char *text) override { out += text; }
  std::string out;
};

// A configuration directory of the test's own under a scratch HOME.
class character_config_test : public testing::Test {
 protected:
  // HOME must point at the scratch directory before the configuration directory is set up, or the
  // folder would be made in the real home. The path is read back last, once it exists, and every
  // file path below is built from it.
  void SetUp() override {
    home.emplace(scratch.path().c_str());
    // A failure here is fatal, and googletest then skips the test body, so no test runs on an
    // unset directory.
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    directory = krel_client_get_config_directory();
  }
  void TearDown() override {
    // TearDown also runs after a test has left early through an ASSERT, so a hook that makes
    // writes fail cannot stay in place for the next test.
    krel_set_fopen_hook(nullptr);
    home.reset();
  }

  std::string folder() const { return directory + "/char_configs"; }
  // The name goes into the path unchanged: "Mira" gives char_configs/Mira.cfg below the
  // configuration directory.
  std::string path_of(const std::string &name) const { return folder() + "/" + name + ".cfg"; }
  void write_file(const std::string &name, const std::string &text) const {
    // A test may write a file before any save has made the folder, so it is made here; an existing
    // folder is no error.
    fs::create_directories(folder());
    // The scratch helpers take paths relative to the scratch directory. With a scratch path of
    // "/tmp/s", six characters, substr(7) also drops the slash and leaves the part that starts at
    // the configuration directory. This needs that directory to lie below the scratch path.
    scratch.write_file(path_of(name).substr(scratch.path().size() + 1), text);
  }
  std::string read_file(const std::string &name) const {
    return scratch.read_file(path_of(name).substr(scratch.path().size() + 1));
  }
  // Loads a file holding header + "<single_config><name>Tester</name>" + body + "</single_config>".
  int load_body(const std::string &body, character_config *record) const {
    // The name is fixed at "Tester" in both the file name and the file, because a load refuses a
    // file whose name element differs from the one asked for. Each call replaces the file, so a
    // table of cases can use it in a loop.
    write_file("Tester", std::string(header) + "<single_config>\n<name>Tester</name>\n" + body + "</single_config>\n");
    return FIXME::fixme_temporary_extract_function("Tester", record);
  }
  // Every file below the scratch HOME, relative to it.
  std::vector<std::string> all_files() const {
    // Only non-directories are listed, so a folder made along the way does not count as a
    // difference when two listings are compared.
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(scratch.path()))
      if (!e.is_directory()) out.push_back(e.path().string().substr(scratch.path().size() + 1));
    return out;
  }

  report_recorder unread_reports;
  report_state_guard report_state;
  scratch_directory scratch;
  std::string directory;
  // Optional, so that the change of HOME starts in SetUp and ends in TearDown. It is declared
  // after scratch and is therefore destroyed before it in every case.
  std::optional<home_guard> home;
};

TEST(character_config_record, starts_with_the_defaults_and_load_defaults_keeps_name_fonts_and_windows) {
  struct expected {
    int32_t character_config::*member;
    int32_t value;
  };
  // The table is used three times: to check a fresh record, to spoil each setting, and to check
  // them again after load_defaults. font_size and button_font_lsize are not in it, because
  // load_defaults leaves them alone, as the end of the test shows.
  const expected defaults[] = {
      {&character_config::keypad_walking, 1},
      {&character_config::url_hotlinking, 1},
      {&character_config::compact_mode, 0},
      {&character_config::cmd_pushthrough, 0},
      {&character_config::local_echo, 1},
      {&character_config::cmd_separator, 1},
      {&character_config::button_tooltips, 1},
      {&character_config::direction_button_enable, 0},
      {&character_config::hint_button_enable, 1},
      {&character_config::fkey_button_display, 1},
      {&character_config::status_bar, 1},
      {&character_config::sky_bar, 1},
      {&character_config::exp_display, 1},
      {&character_config::hpbar_enable, 1},
      {&character_config::enemy_hpbar_enable, 1},
      {&character_config::popup_display, 1},
      {&character_config::mw_scrollbar_enable, 1},
      {&character_config::locking_scrollback_enable, 0},
      {&character_config::group_status_display, 1},
      {&character_config::group_status_inverted_bars, 1},
      {&character_config::current_layout, 2},
      {&character_config::current_theme, 1},
      {&character_config::current_background_theme, 2},
      {&character_config::font_colors_setting, 0},
      {&character_config::theme_bg_setting, 3},
      {&character_config::automap_docked, 1},
      {&character_config::automap_display, 1},
      {&character_config::automap_size, 9},
      {&character_config::input_height, 48},
      {&character_config::channel_window_enable, 0},
      {&character_config::channel_window_height, 25},
      {&character_config::channel_window_dupe, 1},
      {&character_config::colorflash_enable, 1},
  };
  character_config fresh;
  for (const expected &e : defaults) EXPECT_EQ(fresh.*e.member, e.value);
  EXPECT_EQ(fresh.name, nullptr);
  EXPECT_EQ(fresh.popup_window_list, nullptr);

  character_config changed;
  changed.set_name("Mira");
  changed.font = krel_strdup("Serif 9");
  changed.font_size = 9;
  changed.button_font_lsize = 11;
  changed.add_popup("bag");
  // 77 is no setting's default here, so a field that load_defaults forgot would still hold 77 and
  // be caught.
  for (const expected &e : defaults) changed.*e.member = 77;
  changed.load_defaults();
  for (const expected &e : defaults) EXPECT_EQ(changed.*e.member, e.value);
  EXPECT_STREQ(changed.name, "Mira");
  EXPECT_STREQ(changed.font, "Serif 9");
  EXPECT_EQ(changed.font_size, 9);
  EXPECT_EQ(changed.button_font_lsize, 11);
  ASSERT_NE(changed.find_popup("bag"), nullptr);
}

TEST(character_config_record, copyfrom_copies_all_but_the_name_and_keeps_the_window_order) {
  character_config source;
  source.set_name("Source");
  source.font = krel_strdup("Mono 12");
  source.font_size = 12;
  source.button_font_lsize = 14;
  source.automap_size = 30;
  source.theme_bg_setting = 5;
  // Added as "second" and then "first", since a new window goes to the head of the list: the
  // source's own order is first, second.
  source.add_popup("second")->x = 2;
  source.add_popup("first")->x = 1;

  character_config target;
  target.set_name("Target");
  target.button_font = krel_strdup("old");
  target.add_popup("mine")->x = 9;
  // The settings and fonts are replaced, but the windows are joined: the source's come in front
  // and the target's own "mine" stays at the end.
  target.copyfrom(source);
  EXPECT_STREQ(target.name, "Target");
  EXPECT_STREQ(target.font, "Mono 12");
  // The source has no button font, and that absence is copied too, so "old" must be gone rather
  // than kept.
  EXPECT_EQ(target.button_font, nullptr);
  EXPECT_EQ(target.font_size, 12);
  EXPECT_EQ(target.button_font_lsize, 14);
  EXPECT_EQ(target.automap_size, 30);
  EXPECT_EQ(target.theme_bg_setting, 5);
  std::vector<popup_values> windows = popups_of(target);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].name, "first");
  EXPECT_EQ(windows[1].name, "second");
  EXPECT_EQ(windows[2].name, "mine");
  // The copies are the target's own.
  source.destroy();
  // Read after the source has been destroyed, so the target must have its own node and not a
  // pointer into the other list.
  EXPECT_EQ(target.find_popup("first")->x, 1);
}

TEST(character_config_record, name_equals_compares_bytes_with_absent_as_empty) {
  character_config c;
  // A name that was not set matches both null and the empty string. Once it is "Mira", null no
  // longer matches, and neither does "mira", because letter case counts.
  EXPECT_TRUE(c.name_equals(nullptr));
  EXPECT_TRUE(c.name_equals(""));
  c.set_name("Mira");
  EXPECT_TRUE(c.name_equals("Mira"));
  EXPECT_FALSE(c.name_equals("mira"));
  EXPECT_FALSE(c.name_equals(nullptr));
  // Setting null takes the name away; the pointer becomes null again and not an empty string.
  c.set_name(nullptr);
  EXPECT_EQ(c.name, nullptr);
}

// Stepping a size past its bound stops at the bound that a load accepts; a load puts a
// value outside it back to the fallback.
TEST(character_config_record, sizes_stepped_by_the_player_stay_within_what_a_load_accepts) {
  struct step_case {
    const character_config_range *range;
    int32_t value, clamped;
  };
  // Clamping moves a value to the nearest bound: 151 gives 150 and an input height of 10 gives 24.
  // The extreme integers show that the comparison itself does not overflow. 72 lies inside its
  // range and passes unchanged.
  const step_case cases[] = {
      {&character_config_font_size_range, 151, 150},
      {&character_config_font_size_range, INT32_MAX, 150},
      {&character_config_font_size_range, 1, 2},
      {&character_config_font_size_range, 72, 72},
      {&character_config_button_font_size_range, 100000, 150},
      {&character_config_automap_size_range, 0, 1},
      {&character_config_automap_size_range, 401, 400},
      {&character_config_input_height_range, 10, 24},
      {&character_config_input_height_range, 5000, 800},
      {&character_config_channel_window_height_range, 81, 80},
      {&character_config_channel_window_height_range, INT32_MIN, 10},
  };
  for (const step_case &c : cases) EXPECT_EQ(character_config_clamp(*c.range, c.value), c.clamped) << c.value;

  // Repeated "bigger" on a record: every value a step reaches survives the sanity check.
  character_config record;
  // A fresh size is 10, so 140 steps reach 150 and the other 260 push against the bound: each
  // makes 151 and is clamped back to 150.
  for (int i = 0; i < 400; i++) {
    record.font_size = character_config_clamp(character_config_font_size_range, record.font_size + 1);
    record.button_font_lsize =
        character_config_clamp(character_config_button_font_size_range, record.button_font_lsize + 1);
  }
  character_config checked;
  checked.font_size = record.font_size;
  checked.button_font_lsize = record.button_font_lsize;
  // The sanity check does not clamp. A size of 151 would come out as 10 here, so a step that went
  // one too far would throw the player back to the small font at the next load.
  checked.sanity_check_system_config();
  EXPECT_EQ(checked.font_size, 150);
  EXPECT_EQ(checked.button_font_lsize, 150);
}

// Each value through a real file and the loader's sanity check.
TEST_F(character_config_test, sanity_limits_apply_on_load) {
  struct limit_case {
    const char *element;
    const char *written;
    int32_t character_config::*member;
    int32_t loaded;
  };
  // Both sides of each bound are tried: font sizes 2 and 150 stay, 1 and 151 fall back to 10. The
  // fallback belongs to the setting and need not be its default: keypad_walking starts at 1 but a
  // written 2 gives 0, while local_echo turns 3 into 1. A layout of 7 gives 2, but -3 gives 0. The
  // two theme numbers have no limit that -12345 or 90 would break.
  const limit_case cases[] = {
      {"font_size", "1", &character_config::font_size, 10},
      {"font_size", "2", &character_config::font_size, 2},
      {"font_size", "150", &character_config::font_size, 150},
      {"font_size", "151", &character_config::font_size, 10},
      {"button_font_lsize", "100000", &character_config::button_font_lsize, 10},
      {"button_font_lsize", "1", &character_config::button_font_lsize, 10},
      {"button_font_lsize", "20", &character_config::button_font_lsize, 20},
      {"keypad_walking", "2", &character_config::keypad_walking, 0},
      {"local_echo", "3", &character_config::local_echo, 1},
      {"colorflash_enable", "-1", &character_config::colorflash_enable, 1},
      {"channel_window_dupe", "2", &character_config::channel_window_dupe, 0},
      {"current_layout", "7", &character_config::current_layout, 2},
      {"current_layout", "-3", &character_config::current_layout, 0},
      {"current_layout", "1", &character_config::current_layout, 1},
      {"group_status_display", "-1", &character_config::group_status_display, 0},
      {"group_status_display", "3", &character_config::group_status_display, 0},
      {"group_status_display", "2", &character_config::group_status_display, 2},
      {"font_colors_setting", "4", &character_config::font_colors_setting, 0},
      {"font_colors_setting", "3", &character_config::font_colors_setting, 3},
      {"theme_bg_setting", "-1", &character_config::theme_bg_setting, 3},
      {"theme_bg_setting", "9", &character_config::theme_bg_setting, 9},
      {"automap_size", "0", &character_config::automap_size, 9},
      {"automap_size", "401", &character_config::automap_size, 9},
      {"automap_size", "400", &character_config::automap_size, 400},
      {"input_height", "23", &character_config::input_height, 48},
      {"input_height", "801", &character_config::input_height, 48},
      {"input_height", "24", &character_config::input_height, 24},
      {"channel_window_height", "9", &character_config::channel_window_height, 25},
      {"channel_window_height", "81", &character_config::channel_window_height, 25},
      {"current_theme", "-12345", &character_config::current_theme, -12345},
      {"current_background_theme", "90", &character_config::current_background_theme, 90},
  };
  for (const limit_case &c : cases) {
    // A fresh record for each case, so a value left by the case before cannot pass for a loaded
    // one.
    character_config record;
    std::string element = c.element;
    // A value out of range is corrected and does not fail the load, so 1 is expected in every
    // case.
    ASSERT_EQ(load_body("<" + element + ">" + c.written + "</" + element + ">\n", &record), 1) << element;
    EXPECT_EQ(record.*c.member, c.loaded) << element << " " << c.written;
  }
}

TEST_F(character_config_test, older_setting_names_and_other_letter_cases_still_read) {
  struct old_case {
    const char *body;
    int32_t character_config::*member;
    int32_t loaded;
  };
  // Old elements are translated as they are read, so the later of two elements wins:
  // current_layout 2 followed by use_new_layout 0 gives 0, and the other way round gives 2. A
  // button_font_size of 10 becomes 12, two more. The colour switches each choose a fixed number
  // when they are not zero, so zmud_color_display 7 gives 2, while gmud_color_display 0 leaves an
  // earlier 2 as it was. Unknown elements are passed over with all they contain, and an unreadable
  // number does not stop a later good one.
  const old_case cases[] = {
      {"<button_font_size>10</button_font_size>", &character_config::button_font_lsize, 12},
      // The old step at the largest integer must not overflow; the result is out of range.
      {"<button_font_size>2147483647</button_font_size>", &character_config::button_font_lsize, 10},
      {"<use_new_layout>5</use_new_layout>", &character_config::current_layout, 1},
      {"<current_layout>2</current_layout><use_new_layout>0</use_new_layout>", &character_config::current_layout, 0},
      {"<use_new_layout>0</use_new_layout><current_layout>2</current_layout>", &character_config::current_layout, 2},
      {"<bright_color_display>1</bright_color_display>", &character_config::font_colors_setting, 1},
      {"<zmud_color_display>7</zmud_color_display>", &character_config::font_colors_setting, 2},
      {"<gmud_color_display>1</gmud_color_display>", &character_config::font_colors_setting, 3},
      {"<font_colors_setting>2</font_colors_setting><gmud_color_display>0</gmud_color_display>",
       &character_config::font_colors_setting, 2},
      {"<AUTOMAP_SIZE>17</AUTOMAP_SIZE>", &character_config::automap_size, 17},
      {"<Sky_Bar>0</Sky_Bar>", &character_config::sky_bar, 0},
      {"<unknown_setting><deep>1</deep></unknown_setting><input_height>99</input_height>",
       &character_config::input_height, 99},
      {"<input_height>x</input_height><input_height>60</input_height>", &character_config::input_height, 60},
  };
  for (const old_case &c : cases) {
    character_config record;
    ASSERT_EQ(load_body(std::string(c.body) + "\n", &record), 1) << c.body;
    EXPECT_EQ(record.*c.member, c.loaded) << c.body;
  }
}

TEST_F(character_config_test, loads_refuse_missing_files_and_other_characters) {
  character_config record;
  EXPECT_EQ(FIXME::fixme_temporary_extract_function("Nobody", &record), 0);

  // The file of another character, then one without a name: both refused.
  write_file("Mira", "<single_config><name>Olaf</name><automap_size>5</automap_size></single_config>\n");
  // The file name is right but the name inside is not, and the inside one decides. Without that
  // check Mira would get Olaf's settings.
  EXPECT_EQ(FIXME::fixme_temporary_extract_function("Mira", &record), 0);
  // A second, untouched record, so nothing the refused loads may have left in the first can affect
  // the file without a name.
  character_config unnamed;
  write_file("Mira", "<single_config><automap_size>5</automap_size></single_config>\n");
  EXPECT_EQ(FIXME::fixme_temporary_extract_function("Mira", &unnamed), 0);

  // A later element of the right name is taken; a file without a declaration reads too.
  character_config found;
  write_file("Mira",
             "<other>x</other>\n<single_config><name>Olaf</name></single_config>\n"
             "<single_config><name>Mira</name><automap_size>5</automap_size></single_config>\n");
  // The loader passes over the element "other" and Olaf's record and goes on to the third element,
  // so the 5 can only come from Mira's own.
  EXPECT_EQ(FIXME::fixme_temporary_extract_function("Mira", &found), 1);
  EXPECT_EQ(found.automap_size, 5);
}

// A pop-up's size is kept outside its frame, as older clients keep it and read it, and
// inside it; a file of an older client has only the first, and reads as having no size
// inside (the window then comes back from the outer one).
TEST_F(character_config_test, a_pop_ups_size_inside_its_frame_is_kept_beside_the_outer_one) {
  write_file("Mira",
             "<single_config><name>Mira</name><popup_window_list>"
             "<single_popup_window><name>old</name><x>5</x><y>6</y><width>300</width><height>200</height>"
             "</single_popup_window>"
             "<single_popup_window><name>new</name><x>7</x><y>8</y><width>310</width><height>215</height>"
             "<client_width>300</client_width><client_height>180</client_height></single_popup_window>"
             "</popup_window_list></single_config>\n");
  character_config record;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Mira", &record), 1);
  const std::vector<popup_values> kept = popups_of(record);
  // The loop below indexes the two expected entries by the number kept, so any other number has to
  // stop the test here.
  ASSERT_EQ(kept.size(), 2u);
  const popup_values expected[] = {{"old", 5, 6, 300, 200, 0, 0}, {"new", 7, 8, 310, 215, 300, 180}};
  for (size_t i = 0; i < kept.size(); i++) {
    EXPECT_EQ(kept[i].name, expected[i].name);
    // Comparing the six numbers as vectors shows all of them on a mismatch. For "old" the last two
    // must be 0, which stands for no inner size, and not a copy of 300 and 200.
    EXPECT_EQ(std::vector<int32_t>(
                  {kept[i].x, kept[i].y, kept[i].width, kept[i].height, kept[i].client_width, kept[i].client_height}),
              std::vector<int32_t>({expected[i].x, expected[i].y, expected[i].width, expected[i].height,
                                    expected[i].client_width, expected[i].client_height}))
        << expected[i].name;
  }
}

// A server names its pop-up windows at will, and a file written without a bound held a
// place for every name it ever used, some more than once: a load keeps the first place
// of each name and at most max_popup_places of them, so the file shrinks back at its
// next save.
TEST_F(character_config_test, a_load_keeps_the_first_place_of_each_pop_up_and_at_most_the_bound) {
  // Taken from the record's constant, so the counts below follow it when the bound changes.
  const int32_t bound = character_config::max_popup_places;
  std::string windows;
  const auto window = [](const std::string &name, int x) {
    return "<single_popup_window><name>" + name + "</name><x>" + std::to_string(x) + "</x></single_popup_window>";
  };
  windows += window("bag", 1) + window("map", 2) + window("bag", 3);
  // Together with bag and map this makes bound + 42 different names, 42 more than fit. Each x is
  // 100 plus the index, so a kept window can be told by its place.
  for (int i = 0; i < bound + 40; i++) windows += window("w" + std::to_string(i), 100 + i);
  write_file("Mira", "<single_config><name>Mira</name><popup_window_list>" + windows +
                         "</popup_window_list><automap_size>5</automap_size></single_config>\n");
  character_config record;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Mira", &record), 1);
  std::vector<popup_values> kept = popups_of(record);
  ASSERT_EQ((int32_t)kept.size(), bound);
  EXPECT_EQ(record.find_popup("bag")->x, 1);
  EXPECT_EQ(record.find_popup("map")->x, 2);
  // bag and map take two places and w0 onwards the rest, so the last one kept is w(bound - 3) and
  // the first one dropped is w(bound - 2). With a bound of 10 that would be w7 and w8. The
  // repeated bag must not use up a place, or w(bound - 3) would be missing as well.
  EXPECT_EQ(record.find_popup(("w" + std::to_string(bound - 2)).c_str()), nullptr);
  ASSERT_NE(record.find_popup(("w" + std::to_string(bound - 3)).c_str()), nullptr);
  EXPECT_EQ(record.find_popup(("w" + std::to_string(bound - 3)).c_str())->x, 100 + bound - 3);
  // What follows the list is still read.
  EXPECT_EQ(record.automap_size, 5);
}

// A record unlike the defaults in every field, with pop-up names that need escaping or
// hold Latin-1 letters.
void fill_sample(character_config *c) {
  c->set_name("M\xefra O'Brien");
  c->font = krel_strdup("DejaVu Sans Mono Bold 11 & <friends>");
  c->button_font = krel_strdup("Sans 9");
  for (int i = 0; i < character_config_int_field_count; i++) {
    const character_config_int_field &f = character_config_int_fields[i];
    int32_t v = c->*f.member;
    // A flag holds 0 or 1, so the exclusive or turns it into the other valid value. Settings under
    // other rules pass through unchanged here and get their values below.
    if (f.rule == character_config_rule::flag) v ^= 1;
    c->*f.member = v;
  }
  // These values all lie inside the limits a load accepts, such as 13 within 2 to 150 and 60
  // within 10 to 80. A value outside would be corrected by the load, and the sample would no
  // longer equal its reloaded copy.
  c->font_size = 13;
  c->button_font_lsize = 15;
  c->group_status_display = 2;
  c->current_layout = 0;
  c->current_theme = 80;
  c->current_background_theme = 90;
  c->font_colors_setting = 3;
  c->theme_bg_setting = 5;
  c->automap_size = 31;
  c->input_height = 100;
  c->channel_window_height = 60;
  // The final letter e is written as \x65 because a hex escape runs on over every hex digit that
  // follows: \xe9e would be read as one too large character.
  popup_window_geometry *w = c->add_popup("<scroll> & \xe9p\xe9\x65");
  // Positions are not held to a range on load, so a negative x and a y far down must both come
  // back as they are.
  w->x = -20;
  w->y = 5000;
  w->width = 640;
  w->height = 480;
  c->add_popup("plain")->width = 1;
}

TEST_F(character_config_test, saved_file_has_the_layout_and_xmllint_accepts_it) {
  character_config record;
  record.set_name("Ann");
  record.font = krel_strdup("Mono 8");
  record.button_font = krel_strdup("Sans 8");
  // The name needs escaping in the file, and columns gets a value only so that the end of the test
  // can show it is not saved.
  record.add_popup("a<b")->columns = 80;
  ASSERT_EQ(record.save_config_xml(), 1);
  struct stat st;
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  // The mask removes the file type bits; what is left must let the owner in and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string expected = std::string(header) + "<single_config>\n  <name>Ann</name>\n  <font>Mono 8</font>\n" +
                         "  <font_size>10</font_size>\n  <button_font>Sans 8</button_font>\n" +
                         "  <button_font_lsize>10</button_font_lsize>\n";
  character_config defaults;
  // Starts at 2 because the first two fields of the table, font_size and button_font_lsize, are
  // written next to their fonts and are already in the text above.
  for (int i = 2; i < character_config_int_field_count; i++) {
    const character_config_int_field &f = character_config_int_fields[i];
    expected += "  <" + std::string(f.element) + ">" + std::to_string(defaults.*f.member) + "</" + f.element + ">\n";
  }
  expected +=
      "  <popup_window_list>\n    <single_popup_window>\n      <name>a&lt;b</name>\n      <x>48</x>\n"
      "      <y>48</y>\n      <width>0</width>\n      <height>0</height>\n      <client_width>0</client_width>\n"
      "      <client_height>0</client_height>\n    </single_popup_window>\n"
      "  </popup_window_list>\n</single_config>\n";
  EXPECT_EQ(read_file("Ann"), expected);
  // This looks at the expected text and not at the file. The loop above follows the table, so a
  // reordered table would change both alike and the comparison would still pass; this line pins
  // one pair of neighbours to their order.
  EXPECT_NE(expected.find("<theme_bg_setting>3</theme_bg_setting>\n  <automap_docked>"), std::string::npos);

  character_config sample;
  fill_sample(&sample);
  ASSERT_EQ(sample.save_config_xml(), 1);
  // A second, independent parser reads the sample, because the program's own loader could accept
  // mistakes its own writer makes. With --noout it prints only its complaints.
  program_result lint = run_program({"xmllint", "--noout", path_of(sample.name)});
  EXPECT_EQ(lint.status, 0) << lint.output;
  character_config loaded;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function(sample.name, &loaded), 1);
  expect_same_record(sample, loaded);
  // Columns and rows are kept in memory only.
  character_config ann;
  ASSERT_EQ(FIXME::fixme_temporary_extract_function("Ann", &ann), 1);
  EXPECT_EQ(ann.find_popup("a<b")->columns, 0);
}

// Generated records with hostile texts: every byte but 0 in the fonts and window names,
// any integer in every setting. What a save writes, a load reads back as the record
// after its sanity check; the first window of a name stays the first.
TEST_F(character_config_test, every_saved_record_reads_back) {
  // The seed is fixed and the numbers are reduced with % rather than a library distribution, so a
  // failing round comes back the same on the next run.
  std::mt19937 random(16);
  auto text = [&](size_t most) {
    std::string out;
    size_t length = random() % (most + 1);
    // 1 + random() % 255 gives 1 to 255. A zero byte would end the C string and cut the text
    // short.
    for (size_t i = 0; i < length; i++) out += (char)(1 + random() % 255);
    return out;
  };
  auto number = [&]() -> int32_t {
    // The three ranges aim at different rules: -1 to 3 falls around flags and small choices, 0 to
    // 999 around the sizes, and the last covers the whole 32-bit range with its negative values.
    switch (random() % 3) {
      case 0:
        return (int32_t)(random() % 5) - 1;
      case 1:
        return (int32_t)(random() % 1000);
      default:
        return (int32_t)random();
    }
  };
  for (int round = 0; round < 200; round++) {
    character_config record;
    // The round number keeps each record in a file of its own, and at most 15 characters stay well
    // under the length a name may have.
    std::string name = "Char" + std::to_string(round) + text(8);
    // Bytes that a save refuses in a name become underscores, since this test needs every save to
    // succeed. The cast matters where char is signed: there a Latin-1 letter is negative and would
    // count as below 32.
    for (char &c : name)
      if ((unsigned char)c < 32 || c == '/' || c == '\\' || c == 127) c = '_';
    record.set_name(name.c_str());
    std::string font = text(300), button = text(40);
    record.font = krel_strdup(font.c_str());
    record.button_font = krel_strdup(button.c_str());
    for (int i = 0; i < character_config_int_field_count; i++) record.*character_config_int_fields[i].member = number();
    int windows = random() % 5;
    for (int i = 0; i < windows; i++) {
      // About one window in four is called "same", which produces the repeated names that a load
      // must reduce. The temporary string from text(99) lives until the end of this statement, so
      // its c_str() is valid during the call.
      popup_window_geometry *w = record.add_popup(random() % 4 ? text(99).c_str() : "same");
      w->x = number();
      w->y = number();
      w->width = number();
      w->height = number();
      w->client_width = number();
      w->client_height = number();
    }
    ASSERT_EQ(record.save_config_xml(), 1) << round;
    character_config loaded;
    ASSERT_EQ(FIXME::fixme_temporary_extract_function(record.name, &loaded), 1) << round;
    // The loader puts what it reads through this check, so the original needs it too before the
    // two can be equal. It comes after the save, so the save is given the raw numbers.
    record.sanity_check_system_config();
    expect_same_record(record, loaded);
    // The comparisons in expect_same_record do not end the test by themselves. Stopping at the
    // first bad round keeps the output short and names the round.
    if (HasFailure()) FAIL() << "round " << round;
  }
}

TEST_F(character_config_test, hostile_names_are_neither_saved_nor_loaded) {
  const std::string hostile[] = {"../outside", "..",          ".",           "",
                                 "a/b",        "/etc/passwd", "back\\slash", "line\nfeed",
                                 "tab\there",  "bell\x07",    "del\x7f",     std::string(201, 'x')};
  // A file where "../outside" would point, which a load must not read.
  fs::create_directories(folder());
  // Its content names "../outside" correctly, so the name inside the file gives a load no reason
  // to refuse it; the refusal has to come from the check of the asked name.
  scratch.write_file(".Vellmora/outside.cfg", "<single_config><name>../outside</name></single_config>\n");
  // Taken after the planted file is written, so the comparison after the loop shows only what the
  // refused saves did.
  const std::vector<std::string> before = all_files();
  for (const std::string &name : hostile) {
    // One capture for each name, so a message about an earlier name cannot satisfy the check for
    // this one.
    log_capture log;
    character_config record;
    record.set_name(name.c_str());
    record.automap_size = 33;
    EXPECT_EQ(record.save_config_xml(), 0) << name;
    EXPECT_EQ(record.automap_size, 33);
    EXPECT_NE(log.text().find("cannot name a file; not saved"), std::string::npos) << name;
    EXPECT_EQ(FIXME::fixme_temporary_extract_function(name.c_str(), &record), 0) << name;
    EXPECT_FALSE(character_config_name_is_safe(name.c_str())) << name;
  }
  EXPECT_EQ(all_files(), before);

  // Names close to the refused ones that must still work: only "." and ".." are special, so "..."
  // and ".hidden" pass, and 200 characters fit where 201 do not.
  const std::string ordinary[] = {"Mira",    "O'Brien", "two words", "\xc6lfric",
                                  ".hidden", "...",     "a.b",       std::string(200, 'y')};
  for (const std::string &name : ordinary) {
    character_config record;
    record.set_name(name.c_str());
    ASSERT_EQ(record.save_config_xml(), 1) << name;
    EXPECT_TRUE(fs::exists(path_of(name))) << name;
    character_config loaded;
    EXPECT_EQ(FIXME::fixme_temporary_extract_function(name.c_str(), &loaded), 1) << name;
  }
}

TEST_F(character_config_test, failed_saves_are_reported_and_keep_the_old_file) {
  character_config record;
  record.set_name("Mira");
  record.automap_size = 20;
  ASSERT_EQ(record.save_config_xml(), 1);
  const std::string old = read_file("Mira");

  // Every write of the new file fails (a full disk).
  krel_set_fopen_hook([](const char *path, const char *mode) -> FILE * {
    // Opens for reading go through untouched; only modes that begin with w are made to fail.
    if (mode[0] != 'w') return fopen(path, mode);
    // The real file is created and closed first, so the failed save leaves a file behind just as a
    // full disk would, and has something to clean up.
    FILE *made = fopen(path, mode);
    if (made) fclose(made);
    // Opening /dev/full succeeds, but writes to it fail with "no space left". As stdio buffers, a
    // small save may learn of that only when it flushes or closes, so those results must be
    // checked too.
    return fopen("/dev/full", "wb");
  });
  record.automap_size = 21;
  {
    log_capture log;
    EXPECT_EQ(record.save_config_xml(), 0);
    EXPECT_NE(log.text().find("Unable to save config file '" + path_of("Mira") + "'."), std::string::npos);
  }
  krel_set_fopen_hook(nullptr);
  EXPECT_EQ(read_file("Mira"), old);
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder())) names.push_back(e.path().filename());
  // The folder must hold the old file and nothing else: the unfinished new one has to be removed
  // when the save fails.
  EXPECT_EQ(names, std::vector<std::string>{"Mira.cfg"});

  // The folder cannot be made: a plain file holds its name.
  fs::remove_all(folder());
  scratch.write_file(".Vellmora/char_configs", "not a folder");
  log_capture log;
  EXPECT_EQ(record.save_config_xml(), 0);
  EXPECT_NE(log.text().find("Unable to create directory for config file '" + folder() + "'."), std::string::npos);
}

// A child saves without pause, alternating two records; the parent kills it at a
// different point each round. The file always holds one whole record or the other.
TEST_F(character_config_test, save_killed_at_any_moment_loses_nothing) {
  character_config short_one, long_one;
  // Both records get the same name and so write the same file, which lets the two contents replace
  // each other.
  for (character_config *c : {&short_one, &long_one}) {
    fill_sample(c);
    c->set_name("Mira");
  }
  // The extra windows make one of the two files much longer, so a mixture or a cut-off file could
  // not equal either text.
  for (int i = 0; i < 300; i++) long_one.add_popup(("window " + std::to_string(i)).c_str());
  ASSERT_EQ(short_one.save_config_xml(), 1);
  const std::string first = read_file("Mira");
  ASSERT_EQ(long_one.save_config_xml(), 1);
  const std::string second = read_file("Mira");

  std::mt19937 random(9);
  for (int round = 0; round < 40; round++) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child inherits a copy of the stdio buffers. Emptying them before the fork keeps pending
    // output from being printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child gives up its read end, so once the parent is gone its write fails instead of
      // filling a pipe that nobody reads.
      close(fds[0]);
      krel_set_notify_hook([](const char *, uint32_t, int32_t) { return 0; });
      krel_debug_level = 0;
      for (int i = 0;; i++) {
        (i % 2 ? long_one : short_one).save_config_xml();
        // One byte for each finished save tells the parent how far the child has come. _exit
        // leaves without running the exit handlers the child inherited from the test program.
        if (::write(fds[1], "s", 1) != 1) _exit(0);
      }
    }
    // With its own write end closed, the parent's read returns 0 if the child dies early, which
    // fails the check below instead of hanging.
    close(fds[1]);
    char c;
    // Waits for one to four finished saves, then up to about two milliseconds more, so the kill
    // falls at varying points of a short or a long save.
    int wait_for = 1 + (int)(random() % 4);
    for (int done = 0; done < wait_for; done++) ASSERT_EQ(read(fds[0], &c, 1), 1);
    usleep(random() % 2000);
    kill(pid, SIGKILL);
    int status = 0;
    // Reading the file must wait until the child is really gone, and collecting it here also
    // leaves no zombie from each round.
    waitpid(pid, &status, 0);
    close(fds[0]);
    // Proves that the child was still at work when the signal came; one that had left by itself
    // would have tested nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string now = read_file("Mira");
    ASSERT_TRUE(now == first || now == second) << "round " << round << ":\n" << now;
    character_config loaded;
    // Loading as well shows that whatever a killed save left in the folder does not stand in the
    // way of the next load.
    ASSERT_EQ(FIXME::fixme_temporary_extract_function("Mira", &loaded), 1);
  }
}

}  // namespace
