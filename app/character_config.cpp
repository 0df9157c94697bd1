/*
 * Keeps one character's preferences in a record and moves them to and from an XML settings file.
 * One table of integer settings drives defaults, copying, sanity check, writing and reading, so
 * these stay in step; the name, fonts and pop-up places are handled separately. A load opens the
 * file, finds the root element and hands its children to load_config_xml, which ends with the
 * sanity check. A save checks the name and directory, puts a damaged file aside, then writes and
 * commits. The damaged-file state noted by a load is what the next save acts on.
 */
#include "app/character_config.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/config_directory.h"
#include "app/save_failure_notice.h"
#include "runtime/file_open.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/main_thread_saving.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"
#include "runtime/whole_file_save.h"
#include "runtime/words.h"
#include "runtime/xml_reader.h"
#include "runtime/xml_writer.h"

namespace {

constexpr char root_tag[] = "single_config";
constexpr char list_tag[] = "popup_window_list";
constexpr char window_tag[] = "single_popup_window";
constexpr char directory_name[] = "char_configs";
constexpr int tag_size = 1000;
// One byte more than the longest text, for the terminating zero: 10000 bytes for 9999.
constexpr int text_buffer_size = character_config::max_text_length + 1;

using rule = character_config_rule;
// For the rules flag and any, which do not look at the range.
constexpr character_config_range no_range = {0, 0, 0};
// Paired with saturate, which goes to the nearer bound, so the fallback here is not used.
constexpr character_config_range layout_range = {0, 2, 0};
constexpr character_config_range group_range = {0, 2, 0};
constexpr character_config_range colors_range = {0, 3, 0};
// Paired with at_least_low, which ignores the upper bound: 7 stays 7, while -1 becomes the
// fallback 3.
constexpr character_config_range background_style_range = {0, 0, 3};

// The member's name is also the element's name in the file, through #member. Renaming such a
// member therefore changes the file format, and existing files would lose that setting.
#define FLAG(member, value) \
  { #member, &character_config::member, true, value, rule::flag, no_range }

}  // namespace

// A new integer setting needs a row here to be copied, written, read and checked. The rows' order
// is the order in the file. The two font sizes carry has_default false, so load_defaults leaves
// them as they are.
const character_config_int_field character_config_int_fields[] = {
    {"font_size", &character_config::font_size, false, 0, rule::range, character_config_font_size_range},
    {"button_font_lsize", &character_config::button_font_lsize, false, 0, rule::range,
     character_config_button_font_size_range},
    FLAG(keypad_walking, 1),
    FLAG(url_hotlinking, 1),
    FLAG(compact_mode, 0),
    FLAG(local_echo, 1),
    FLAG(cmd_separator, 1),
    FLAG(cmd_pushthrough, 0),
    FLAG(hint_button_enable, 1),
    FLAG(direction_button_enable, 0),
    FLAG(fkey_button_display, 1),
    FLAG(button_tooltips, 1),
    FLAG(status_bar, 1),
    FLAG(sky_bar, 1),
    FLAG(exp_display, 1),
    FLAG(hpbar_enable, 1),
    FLAG(enemy_hpbar_enable, 1),
    {"group_status_display", &character_config::group_status_display, true, 1, rule::range, group_range},
    FLAG(group_status_inverted_bars, 1),
    FLAG(popup_display, 1),
    FLAG(locking_scrollback_enable, 0),
    FLAG(mw_scrollbar_enable, 1),
    {"current_layout", &character_config::current_layout, true, 2, rule::saturate, layout_range},
    {"current_theme", &character_config::current_theme, true, 1, rule::any, no_range},
    {"current_background_theme", &character_config::current_background_theme, true, 2, rule::any, no_range},
    {"font_colors_setting", &character_config::font_colors_setting, true, 0, rule::range, colors_range},
    {"theme_bg_setting", &character_config::theme_bg_setting, true, 3, rule::at_least_low, background_style_range},
    FLAG(automap_docked, 1),
    FLAG(automap_display, 1),
    {"automap_size", &character_config::automap_size, true, 9, rule::range, character_config_automap_size_range},
    {"input_height", &character_config::input_height, true, 48, rule::range, character_config_input_height_range},
    FLAG(channel_window_enable, 0),
    {"channel_window_height", &character_config::channel_window_height, true, 25, rule::range,
     character_config_channel_window_height_range},
    FLAG(channel_window_dupe, 1),
    FLAG(colorflash_enable, 1),
};
// Computed here because the header declares the array without a bound, so other files cannot take
// its size.
const int character_config_int_field_count =
    (int)(sizeof character_config_int_fields / sizeof character_config_int_fields[0]);

#undef FLAG

namespace {

// For places where a null pointer would otherwise reach strcmp or a string format.
const char *text_or_empty(const char *text) {
  return text ? text : "";
}

// With the table's ranges, a font_size of 151 becomes the fallback 10, whereas a current_layout of
// 5 becomes its upper bound 2.
int32_t sane_value(const character_config_int_field &field, int32_t value) {
  const character_config_range &r = field.range;
  switch (field.rule) {
    case rule::any:
      return value;
    case rule::flag:
      // Bit 0 decides alone, so 2 turns a flag off and 3 turns it on.
      return value & 1;
    case rule::range:
      return value < r.low || value > r.high ? r.fallback : value;
    case rule::saturate:
      return character_config_clamp(r, value);
    case rule::at_least_low:
      return value < r.low ? r.fallback : value;
  }
  return value;
}

// Older names of settings, still read: each turns its value into today's setting.
struct old_element {
  const char *element;
  void (*read)(character_config *record, int32_t value);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// old_element. load_config_xml looks here after the current table had no match.
const old_element old_elements[] = {
    // The old size counted two points less. The step stops at the largest integer
    // rather than overflowing; the sanity check bounds the result.
    {"button_font_size",
     [](character_config *c, int32_t v) { c->button_font_lsize = v > INT32_MAX - 2 ? INT32_MAX : v + 2; }},
    {"use_new_layout", [](character_config *c, int32_t v) { c->current_layout = v ? 1 : 0; }},
    {"bright_color_display",
     [](character_config *c, int32_t v) {
       // Zero leaves the setting alone, so that a colour element that is off does not undo another
       // that is on. Bright 1 followed by zmud 0 and gmud 0 gives 1; if several are on, the last
       // one in the file wins.
       if (v) c->font_colors_setting = 1;
     }},
    {"zmud_color_display",
     [](character_config *c, int32_t v) {
       if (v) c->font_colors_setting = 2;
     }},
    {"gmud_color_display",
     [](character_config *c, int32_t v) {
       if (v) c->font_colors_setting = 3;
     }},
};

void write_text_element(krel_xml_writer *writer, const char *element, const char *text) {
  writer->write_tag(element, 0, nullptr);
  writer->write_string(text);
  writer->end_tag(element, 0);
}

void write_number_element(krel_xml_writer *writer, const char *element, int32_t value) {
  // The longest value, -2147483648, takes 11 characters and a terminating zero, so every int32_t
  // fits.
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  write_text_element(writer, element, text);
}

// Replaces *field by a copy of the element's text (cut to max_text_length).
void read_owned_text(krel_xml_reader *reader, char **field) {
  char text[text_buffer_size];
  text[0] = 0;
  // An element whose text cannot be read leaves the field with what it had.
  if (!reader->read_data(text, sizeof text)) return;
  // Copied before the old text is freed, so that a failed allocation also leaves the old text in
  // place.
  char *copy = krel_strdup(text);
  if (!copy) return;
  krel_free_and_clear(field);
  *field = copy;
}

// The children of one single_popup_window.
void read_popup_window(krel_xml_reader *reader, popup_window_geometry *window) {
  struct child {
    const char *element;
    int32_t popup_window_geometry::*member;
  };
  // The members columns and rows are not listed because the file does not carry them; a loaded
  // window has both at 0.
  static const child numbers[] = {{"x", &popup_window_geometry::x},
                                  {"y", &popup_window_geometry::y},
                                  {"width", &popup_window_geometry::width},
                                  {"height", &popup_window_geometry::height},
                                  {"client_width", &popup_window_geometry::client_width},
                                  {"client_height", &popup_window_geometry::client_height}};
  char tag[tag_size];
  // A false from read_tag ends the loop and returns control to the loop one level up. Every tag
  // must have its content read or skipped before the next call, or the reader would be left in the
  // middle of an element.
  while (reader->read_tag(tag, sizeof tag)) {
    if (word_equal(tag, "name")) {
      reader->read_data(window->name, sizeof window->name);
      continue;
    }
    const child *found = nullptr;
    for (const child &c : numbers) {
      if (word_equal(tag, c.element)) found = &c;
    }
    if (found) {
      reader->read_data(&(window->*found->member));
    } else {
      reader->skip_data();
    }
  }
}

// Compares bytes exactly, so two window names that differ in letter case are two places, although
// element names match in any case.
bool list_has(const popup_window_geometry *list, const char *name) {
  for (; list; list = list->next) {
    if (strcmp(list->name, name) == 0) return true;
  }
  return false;
}

// The windows of one popup_window_list, appended to *list in the file's order, so that
// the first window of a name stays the first after a save and a load. A name already
// in the list and every window beyond max_popup_places are skipped: the place that
// counts is the first one.
void read_popup_list(krel_xml_reader *reader, popup_window_geometry **list) {
  // Counts what the record already holds, so the limit applies to the whole list and not to each
  // popup_window_list element. With 250 places present, six more are taken. The same walk leaves
  // tail at the last next pointer, where new windows are attached.
  int32_t count = 0;
  popup_window_geometry **tail = list;
  for (; *tail; tail = &(*tail)->next) count++;
  char tag[tag_size];
  while (reader->read_tag(tag, sizeof tag)) {
    if (!word_equal(tag, window_tag) || count >= character_config::max_popup_places) {
      reader->skip_data();
      continue;
    }
    // Kept out of the list until its children are read, since the duplicate check needs the name.
    // A window without a name element has the empty name, so a second such window is dropped as a
    // duplicate.
    popup_window_geometry *window = new popup_window_geometry;
    read_popup_window(reader, window);
    if (list_has(*list, window->name)) {
      delete window;
      continue;
    }
    *tail = window;
    tail = &window->next;
    count++;
  }
}

void free_list(popup_window_geometry **list) {
  while (*list) {
    // Read before the delete, which takes the pointer with it. The list head ends as null, so
    // calling this again does nothing.
    popup_window_geometry *next = (*list)->next;
    delete *list;
    *list = next;
  }
}

// The configuration directory + "/char_configs"; false when there is none or the path
// did not fit.
bool build_directory_path(krel_string_buffer *path) {
  const char *base = krel_client_get_config_directory();
  if (!base) return false;
  path->append(base);
  path->append_char('/');
  path->append(directory_name);
  // A length that reaches the capacity is treated as a path that did not fit. Going on with it
  // could mean using a different, shortened path.
  return path->length < path->capacity;
}

// The settings file of name; false when there is no usable path.
bool build_file_path(krel_string_buffer *path, const char *name) {
  // The directory part has its own length check; the one below covers the added name. For the name
  // "hero" the path ends in "char_configs/hero.cfg".
  if (!build_directory_path(path)) return false;
  path->append_char('/');
  path->append(name);
  path->append(".cfg");
  return path->length < path->capacity;
}

// Skips a declaration or comment just read by read_tag, which stacked it as if it opened
// an element.
bool is_markup_declaration(krel_xml_reader *reader, const char *tag) {
  if (tag[0] != '?' && tag[0] != '!') return false;
  // A declaration or comment has no end tag that would take its entry off the stack. Left there,
  // it would make the root element look like its child.
  reader->stack.pop();
  return true;
}

// The log's line for a record not saved to path, with why (errno error).
void log_unsaved(const char *path, int error) {
  if (krel_debug_level <= 0) return;
  char message[256];
  krel_log_printf("Unable to save config file '%s'. Reason: %s.\n", krel_log_quote(path).text,
                  krel_save_failure_reason(path, error, message, sizeof message));
}

}  // namespace

// Does not use the fallback, unlike the range rule: with 2 to 150, a step to 151 stops at 150,
// while a load of 151 gives 10.
int32_t character_config_clamp(const character_config_range &range, int32_t value) {
  if (value < range.low) return range.low;
  if (value > range.high) return range.high;
  return value;
}

// The name becomes one component of a path, so a separator or a dot name would lead out of the
// settings directory.
bool character_config_name_is_safe(const char *name) {
  if (!name || !*name) return false;
  size_t length = strlen(name);
  // The longest name makes 204 bytes with ".cfg" and 212 with ".cfg.damaged", both below 255.
  if (length > (size_t)character_config::max_name_length) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  // Read as unsigned char so that bytes from 128 up, as in accented letters, pass. Where char is
  // signed they would be negative and be refused as below 32.
  for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
    if (*p < 32 || *p == 127 || *p == '/' || *p == '\\') return false;
  }
  return true;
}

// The member initialisers have already run and hold the same defaults as the table. The font sizes
// come from them alone.
character_config::character_config() {
  load_defaults();
}

character_config::~character_config() {
  destroy();
}

void character_config::load_defaults() {
  if (krel_debug_level > 2 && name) krel_log_printf("character_config::load_defaults %s\n", krel_log_quote(name).text);
  for (int i = 0; i < character_config_int_field_count; i++) {
    const character_config_int_field &field = character_config_int_fields[i];
    // On a record already in use this resets the settings but keeps both font sizes, the texts and
    // the pop-up list.
    if (field.has_default) this->*field.member = field.default_value;
  }
}

void character_config::copyfrom(const character_config &other) {
  // Copying a record onto itself would free its font before duplicating it, and would double its
  // pop-up list.
  if (&other == this) return;
  if (krel_debug_level > 2)
    krel_log_printf("character_config copyfrom %s = %s\n", krel_log_quote(text_or_empty(name)).text,
                    krel_log_quote(text_or_empty(other.name)).text);
  // Freed even when the other record has no font, so that this one then has none either instead of
  // keeping its own.
  krel_free_and_clear(&font);
  if (other.font) font = krel_strdup(other.font);
  krel_free_and_clear(&button_font);
  if (other.button_font) button_font = krel_strdup(other.button_font);
  for (int i = 0; i < character_config_int_field_count; i++) {
    int32_t character_config::*member = character_config_int_fields[i].member;
    this->*member = other.*member;
  }
  // The copies form a chain of their own, and the old list is hung on its end. With A, B here and
  // C, D in the other record, the result is C, D, A, B. Equal names are not removed, but
  // find_popup returns the first match, so the copied place wins.
  popup_window_geometry *copies = nullptr;
  popup_window_geometry **tail = &copies;
  for (const popup_window_geometry *w = other.popup_window_list; w; w = w->next) {
    popup_window_geometry *copy = new popup_window_geometry(*w);
    // The struct copy brought along a pointer into the other record's list, which this record does
    // not own.
    copy->next = nullptr;
    *tail = copy;
    tail = &copy->next;
  }
  *tail = popup_window_list;
  // Set last, once the old list hangs from the tail. If the other record has no places, tail still
  // points at copies and the list comes out unchanged.
  popup_window_list = copies;
}

// The pointers are cleared as they are freed, so the destructor can run after an explicit call.
// The integer settings keep their values.
void character_config::destroy() {
  krel_free_and_clear(&name);
  krel_free_and_clear(&font);
  krel_free_and_clear(&button_font);
  free_list(&popup_window_list);
}

void character_config::set_name(const char *new_name) {
  // Covers a call with the record's own name pointer, which would otherwise be freed before it is
  // copied.
  if (new_name == name) return;
  krel_free_and_clear(&name);
  if (new_name) name = krel_strdup(new_name);
}

// Letter case counts, so the loader refuses a file whose name element differs from the wanted name
// in case alone.
bool character_config::name_equals(const char *other) const {
  return strcmp(text_or_empty(name), text_or_empty(other)) == 0;
}

// Running this twice gives the same result as once, because each fallback in use lies within its
// own range.
void character_config::sanity_check_system_config() {
  if (krel_debug_level > 2)
    krel_log_printf("character_config::sanity_check_system_config %s\n", krel_log_quote(text_or_empty(name)).text);
  for (int i = 0; i < character_config_int_field_count; i++) {
    const character_config_int_field &field = character_config_int_fields[i];
    this->*field.member = sane_value(field, this->*field.member);
  }
}

// The element returned still belongs to the record and is valid until destroy frees the list. A
// null name is looked up as the empty name.
popup_window_geometry *character_config::find_popup(const char *window_name) const {
  for (popup_window_geometry *w = popup_window_list; w; w = w->next) {
    if (strcmp(w->name, text_or_empty(window_name)) == 0) return w;
  }
  return nullptr;
}

// Does not look for an existing element of that name; the new one, being at the head, hides an
// older one from find_popup. The record owns it. The limit max_popup_places is not applied here
// but when a file is read.
popup_window_geometry *character_config::add_popup(const char *window_name) {
  popup_window_geometry *window = new popup_window_geometry;
  snprintf(window->name, sizeof window->name, "%s", text_or_empty(window_name));
  window->next = popup_window_list;
  popup_window_list = window;
  return window;
}

void character_config::write_config_xml(krel_xml_writer *writer) const {
  if (!writer) return;
  writer->write_tag(root_tag, 1, nullptr);
  write_text_element(writer, "name", text_or_empty(name));
  write_text_element(writer, "font", text_or_empty(font));
  for (int i = 0; i < character_config_int_field_count; i++) {
    const character_config_int_field &field = character_config_int_fields[i];
    write_number_element(writer, field.element, this->*field.member);
    // The button font's description sits between the two sizes.
    if (field.member == &character_config::font_size)
      write_text_element(writer, "button_font", text_or_empty(button_font));
  }
  writer->write_tag(list_tag, 1, nullptr);
  for (const popup_window_geometry *w = popup_window_list; w; w = w->next) {
    writer->write_tag(window_tag, 1, nullptr);
    // The element names here must match those in read_popup_window, which skips names it does not
    // know.
    write_text_element(writer, "name", w->name);
    write_number_element(writer, "x", w->x);
    write_number_element(writer, "y", w->y);
    write_number_element(writer, "width", w->width);
    write_number_element(writer, "height", w->height);
    write_number_element(writer, "client_width", w->client_width);
    write_number_element(writer, "client_height", w->client_height);
    writer->end_tag(window_tag, 1);
  }
  writer->end_tag(list_tag, 1);
  writer->end_tag(root_tag, 1);
}

// Reads on top of the current values: a setting without an element in the file keeps what the
// record had, and pop-up places are added to those present.
void character_config::load_config_xml(krel_xml_reader *reader) {
  if (!reader) return;
  char tag[tag_size];
  while (reader->read_tag(tag, sizeof tag)) {
    if (word_equal(tag, "name")) {
      read_owned_text(reader, &name);
      continue;
    }
    if (word_equal(tag, "font")) {
      read_owned_text(reader, &font);
      continue;
    }
    if (word_equal(tag, "button_font")) {
      read_owned_text(reader, &button_font);
      continue;
    }
    if (word_equal(tag, list_tag)) {
      read_popup_list(reader, &popup_window_list);
      continue;
    }
    const character_config_int_field *field = nullptr;
    for (int i = 0; i < character_config_int_field_count && !field; i++) {
      if (word_equal(tag, character_config_int_fields[i].element)) field = &character_config_int_fields[i];
    }
    if (field) {
      // Stored without a range check; the sanity check after the loop handles all settings
      // together, whatever the order of the elements.
      reader->read_data(&(this->*field->member));
      continue;
    }
    const old_element *old = nullptr;
    for (const old_element &o : old_elements) {
      if (word_equal(tag, o.element)) old = &o;
    }
    int32_t value = 0;
    if (old) {
      // Applied only after a successful read, so an unreadable number is not taken as 0. A
      // button_font_size of 10 gives 12; 2147483647 stays at that value here, and the sanity check
      // then makes it 10.
      if (reader->read_data(&value)) old->read(this, value);
      continue;
    }
    reader->skip_data();
  }
  if (krel_debug_level > 2)
    krel_log_printf("character_config::load_config_xml got %s\n", krel_log_quote(text_or_empty(name)).text);
  sanity_check_system_config();
}

int character_config::save_config_xml() {
  // The save is under way from the directory's checks on (main_thread_saving.h).
  krel_main_thread_saving saving;
  if (krel_debug_level > 2)
    krel_log_printf("character_config::save_config_xml %s\n", krel_log_quote(text_or_empty(name)).text);
  // A null or empty name is refused here too, before any path is built. This refusal goes to the
  // log and not to save_notice.
  if (!character_config_name_is_safe(name)) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in character_config::save_config_xml(), name '%s' cannot name a file; not saved.\n",
                      krel_log_quote(text_or_empty(name)).text);
    return 0;
  }
  krel_string_buffer path;
  if (!build_directory_path(&path)) {
    if (krel_debug_level > 1)
      krel_log_printf("Unable to create directory for config file '%s'.\n", krel_log_quote(path.text()).text);
    return 0;
  }
  krel_string_buffer why;
  why.set_quiet(1);
  int error = 0;
  if (!krel_client_check_config_directory_why(path.text(), &why, &error)) {
    krel_string_buffer file;
    // The result is not tested because the path serves only the messages below; no file is opened
    // under it.
    build_file_path(&file, name);
    if (error == EMFILE || error == ENFILE) {
      // Not the directory's fault: the process (or the system) has no descriptor left
      // for the check's test file, nor for the save's.
      log_unsaved(file.text(), error);
    } else if (krel_debug_level > 1) {
      krel_log_printf("Unable to create directory for config file '%s'. Reason: %s.\n",
                      krel_log_quote(path.text()).text, krel_log_quote(why.text()).text);
    }
    save_notice.failed(file.text(), error);
    return 0;
  }
  // The buffer still holds the directory, and build_file_path appends, so without this the
  // directory would appear twice.
  path.clear();
  // The directory part has already been built successfully above, so a failure here is put down to
  // length.
  if (!build_file_path(&path, name)) {
    log_unsaved(path.text(), ENAMETOOLONG);
    save_notice.failed(path.text(), ENAMETOOLONG);
    return 0;
  }
  // What the player had stays: until its copy is kept, nothing replaces it.
  if (!damaged_file.keep_before_save(path.text(), &save_notice)) return 0;
  // Declared outside the if below because its error is needed after it, both when begin gives no
  // file and when commit fails.
  krel_whole_file_save save;
  FILE *file = save.begin(path.text());
  if (file) {
    krel_xml_file_writer writer(file);
    writer.write_header();
    write_config_xml(&writer);
    // The notice is told of success only once commit has reported it; a file merely written does
    // not count as saved.
    if (save.commit()) {
      save_notice.succeeded();
      return 1;
    }
  }
  log_unsaved(path.text(), save.error());
  save_notice.failed(path.text(), save.error());
  return 0;
}

int FIXME::fixme_temporary_extract_function(const char *name, character_config *record) {
  if (!record) return 0;
  if (krel_debug_level > 1)
    krel_log_printf("FIXME::FIXME_temporary_load_function() - trying load of config '%s'.\n",
                    krel_log_quote(text_or_empty(name)).text);
  if (!character_config_name_is_safe(name)) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in FIXME::fixme_temporary_extract_function(), name '%s' cannot name a file; not loaded.\n",
                      krel_log_quote(text_or_empty(name)).text);
    return 0;
  }
  // Placed after the name check, so a refused name leaves the damaged-file state alone, and before
  // the paths that may call found().
  record->damaged_file.loaded();
  krel_string_buffer path;
  // Preset for the case where no path could be built and krel_fopen_regular, which reports its own
  // reason, is not called.
  int failure = ENAMETOOLONG;
  FILE *file = build_file_path(&path, name) ? krel_fopen_regular(path.text(), krel_client_settings_file_limit, &failure)
                                            : nullptr;
  if (!file) {
    if (krel_debug_level > 1)
      krel_log_printf("FIXME::FIXME_temporary_load_function() - no config file for '%s'.\n",
                      krel_log_quote(path.text()).text);
    // Anything but a missing file is a damaged one: the record comes from another, as
    // for a character without a file, and the first save keeps it and replaces it.
    if (failure != ENOENT) record->damaged_file.found();
    // A missing file is normal for a new character and is mentioned from debug level 2 on; other
    // failures are logged from level 1.
    if (failure != ENOENT && krel_debug_level > 0) {
      char reason[256];
      krel_log_printf("Error in FIXME::fixme_temporary_extract_function(), config file '%s' not read: %s.\n",
                      krel_log_quote(path.text()).text,
                      krel_open_failure_text(failure, krel_client_settings_file_limit, reason, sizeof reason));
    }
    return 0;
  }
  int result = 0;
  {
    // The inner block ends the reader's life before the file is closed below, so the reader does
    // not outlive the file it reads from.
    krel_xml_file_reader reader(file);
    char tag[tag_size];
    // Stops at the first element that is accepted. One with a missing or wrong name is passed
    // over, and a later single_config can still match.
    while (!result && reader.read_tag(tag, sizeof tag)) {
      if (is_markup_declaration(&reader, tag)) continue;
      if (!word_equal(tag, root_tag)) {
        reader.skip_data();
        continue;
      }
      // Nothing is reset between attempts, so values read from a refused element stay in the
      // record unless a later one overwrites them.
      record->load_config_xml(&reader);
      if (!record->name || !record->name[0]) {
        if (krel_debug_level > 0)
          krel_log_printf(
              "Error in FIXME::fixme_temporary_extract_function(), missing name for loaded config.  Ignoring.\n");
        continue;
      }
      if (!record->name_equals(name)) {
        if (krel_debug_level > 0)
          krel_log_printf(
              "Error in FIXME::fixme_temporary_extract_function(), got bad name '%s' for loaded config "
              "'%s'.\n",
              krel_log_quote(record->name).text, krel_log_quote(name).text);
        continue;
      }
      if (krel_debug_level > 2) {
        krel_log_printf("FIXME::fixme_temporary_extract_function() - Font size %d, '%s'.\n", record->font_size,
                        krel_log_quote(text_or_empty(record->font)).text);
        krel_log_printf("FIXME::fixme_temporary_extract_function() - Button font size %d, '%s'.\n",
                        record->button_font_lsize, krel_log_quote(text_or_empty(record->button_font)).text);
      }
      result = 1;
    }
  }
  // Reached with and without a result, since the loop above has no early return that would leave
  // the file open.
  krel_fclose(file);
  // A file that held no settings of this character is damaged too.
  if (!result) record->damaged_file.found();
  return result;
}
