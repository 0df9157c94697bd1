/*
 * Keeps a list of files with version text, size and name, read from and written to a text file of
 * one line per file. Each parsed line becomes a heap record that sits in a linked list, which owns
 * it and keeps the order, and in an index by name, which serves the searches. Whatever adds or
 * removes a record has to change both. Loading appends at the end, while updating puts new names
 * at the front. Pruning compares the records with the disk, and saving writes whatever the list
 * then holds.
 */
#include "net/file_manifest.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/file_open.h"
#include "runtime/files.h"
#include "runtime/log_quote.h"
#include "runtime/number_parse.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/tagged_text_file.h"
#include "runtime/whole_file_save.h"
#include "runtime/words.h"

namespace {

const char *const header_lines[] = {
    "# This is an automatically generated file - do not modify\n",
    "# It contains a list of the files currently managed by the\n",
    "# updater.  Changing or deleting it may cause your next\n",
    "# update to download far more things than it needs.\n",
    "\n",
};

// Only this many characters of the version text are checked for their form.
constexpr int checked_hash_length = 10;
// Longer version texts are cut to this.
constexpr int kept_hash_length = 5999;
// A version text this short was not made by the publishing tool.
constexpr size_t short_hash_length = 19;
// fget_line's limit of a local manifest line, with its terminator.
constexpr int local_line_size = 1024;

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_updater);
}

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The cast keeps bytes from 128 up from counting as negative where char is signed, so UTF-8 names
// are not taken for control characters.
bool is_control(char c) {
  return static_cast<unsigned char>(c) < 32 || c == 127;
}

// The terminator counts as an end too, which keeps the scan for the hash's length inside the line.
bool ends_hash(char c) {
  return c == 0 || c == ' ' || c == '\t' || c == '\n';
}

int reject_line(const char *source_name, const char *problem, const char *line) {
  krel_string_buffer text;
  text.append("Syntax error in ");
  text.append(source_name);
  text.append(problem);
  report(text.text(), krel_log_ferr);
  report(krel_log_quote(line).text, krel_log_ferr);
  return 0;
}

// The line is quoted (krel_log_quote), so that a hostile name can neither write terminal
// controls into the log nor copy itself there whole.
void report_unsafe_name(const char *source_name, const char *line) {
  krel_string_buffer text;
  text.append("Refused file name in ");
  text.append(source_name);
  text.append(" - the name is empty or absolute, or holds \"..\", a backslash or a control character, line:");
  report(text.text(), krel_log_ferr);
  report(krel_log_quote(line).text, krel_log_ferr);
}

// An owned copy (released by krel_free_and_clear) of length characters.
char *copy_of_run(const char *start, size_t length) {
  return strndup(start, length);
}

void free_entry(mzu_file_manifest_entry *entry) {
  entry->free_texts();
  delete entry;
}

}  // namespace

// Overwrites the pointers without freeing them, so it is for a record that owns no texts; a filled
// one needs free_texts() first.
void mzu_file_manifest_entry::clear() {
  name = nullptr;
  hash = nullptr;
  size = 0;
  next = nullptr;
}

void mzu_file_manifest_entry::free_texts() {
  krel_free_and_clear(&name);
  krel_free_and_clear(&hash);
}

// The old hash is freed before text is copied, so text must not point into this record's own hash.
// Null leaves the record without one.
void mzu_file_manifest_entry::set_hash(const char *text) {
  krel_free_and_clear(&hash);
  if (text != nullptr) hash = krel_strdup(text);
}

int mzu_file_manifest_name_is_safe(const char *name) {
  if (name == nullptr || name[0] == 0 || name[0] == '/') return 0;
  // Two dots are refused anywhere, not just as a whole path component: "a..b" fails as "../a"
  // does.
  if (strstr(name, "..") != nullptr) return 0;
  for (const char *p = name; *p; p++) {
    if (*p == '\\' || is_control(*p)) return 0;
  }
  return 1;
}

// An answer of 1 does not mean that a record was read: blank lines, comments and refused names
// also give 1, with entry->name left null, so callers test the name. 0 means a syntax error or a
// failed allocation. The entry is cleared without being freed, and on success the caller owns both
// texts.
int mzu_parse_manifest_line(const char *source_name, const char *line, mzu_file_manifest_entry *entry,
                            int32_t *refused) {
  if (entry == nullptr || source_name == nullptr) {
    report("Error in mzu_parse_manifest_line(), NULL argument.", krel_log_sanity);
    return 0;
  }
  entry->clear();
  if (line == nullptr) return 1;
  const char *p = line;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == 0 || *p == '#') return 1;

  // The terminator is not a hex digit, so a line shorter than ten characters is rejected here
  // before anything past its end is read.
  for (int i = 0; i < checked_hash_length; i++) {
    if (!is_lower_hex(p[i])) return reject_line(source_name, " - bad or missing hash field for line:", line);
  }
  size_t hash_length = 0;
  while (!ends_hash(p[hash_length])) hash_length++;
  int32_t size = 0;
  const char *size_word = next_arg(p);
  if (size_word == nullptr || !parse_int_arg(size_word, &size)) {
    return reject_line(source_name, " - bad or missing file size for line:", line);
  }
  const char *name = next_arg(size_word);
  if (name == nullptr) return reject_line(source_name, " - missing file name for line:", line);
  // An unsafe name costs only its own line: it is logged and counted in refused, and the caller
  // goes on with the next line. A syntax error, by contrast, answers 0.
  if (!mzu_file_manifest_name_is_safe(name)) {
    report_unsafe_name(source_name, line);
    if (refused != nullptr) (*refused)++;
    return 1;
  }

  // A hash of 6100 characters is stored as its first 5999; the size and name were found from the
  // full line, so the cut does not shift them.
  entry->hash = copy_of_run(p, hash_length < kept_hash_length ? hash_length : kept_hash_length);
  entry->name = krel_strdup(name);
  entry->size = size;
  // One of the two copies may have succeeded, so both are released before giving up.
  if (entry->hash == nullptr || entry->name == nullptr) {
    entry->free_texts();
    report("Error in mzu_parse_manifest_line(), out of memory.", krel_log_hardfail);
    return 0;
  }
  return 1;
}

mzu_file_manifest::~mzu_file_manifest() {
  while (head != nullptr) {
    mzu_file_manifest_entry *entry = head;
    head = entry->next;
    free_entry(entry);
  }
}

int32_t mzu_file_manifest::load_file(const char *path) {
  if (path == nullptr) {
    report("Error in mzu_file_manifest::load_file(), NULL path.", krel_log_sanity);
    return -1;
  }
  // A named pipe or a device in its place would hold the updater for good.
  FILE *file = krel_fopen_regular(path, mzu_list_file_limit, nullptr);
  if (file == nullptr) return -1;
  int32_t count = load_stream(file);
  krel_fclose(file);
  return count;
}

// A bad line ends the load with -1, but the records linked before it stay in the list and the
// index.
int32_t mzu_file_manifest::load_stream(FILE *file) {
  if (file == nullptr) return -1;
  mzu_file_manifest_entry **tail = &head;
  while (*tail != nullptr) tail = &(*tail)->next;
  int32_t count = 0;
  char line[local_line_size];
  while (fget_line(file, line, sizeof line)) {
    mzu_file_manifest_entry parsed;
    if (!mzu_parse_manifest_line("file manifest", line, &parsed)) return -1;
    if (parsed.name == nullptr) continue;
    // The copy takes over the two texts of parsed, which is why parsed is freed only when the
    // allocation fails.
    mzu_file_manifest_entry *entry = new (std::nothrow) mzu_file_manifest_entry(parsed);
    if (entry == nullptr) {
      parsed.free_texts();
      report("Error in mzu_file_manifest::load_file(), out of memory.", krel_log_hardfail);
      return -1;
    }
    *tail = entry;
    tail = &entry->next;
    index.add(entry, entry->name);
    count++;
  }
  return count;
}

int mzu_file_manifest::write_lines(FILE *file) const {
  for (const char *line : header_lines) {
    if (fputs(line, file) < 0) return 0;
  }
  for (const mzu_file_manifest_entry *entry = head; entry != nullptr; entry = entry->next) {
    const char *hash = entry->hash ? entry->hash : "";
    size_t hash_length = strlen(hash);
    // A short hash only draws a warning and its line is still written: 19 characters warn, 20 do
    // not.
    if (hash_length <= short_hash_length) {
      char text[400];
      snprintf(text, sizeof text, "Error in mzu_file_manifest::save_file(), file '%s' had short hash len of %d.\n",
               krel_log_quote(entry->name).text, static_cast<int>(hash_length));
      report(text, krel_log_fwarn);
    }
    // The size is right-aligned in ten columns, so 512 is preceded by seven blanks besides the
    // separating one.
    if (fprintf(file, "%s %10d %s\n", hash, entry->size, entry->name) < 0) return 0;
  }
  return 1;
}

int mzu_file_manifest::save_file(const char *path) {
  if (path == nullptr) {
    report("Error in mzu_file_manifest::save_file(), NULL path.", krel_log_sanity);
    return 0;
  }
  // The lines go through krel_whole_file_save: commit() is reached only after every line was
  // written, else discard() drops the attempt. Failures of begin, writing and commit all meet in
  // the one report below.
  krel_whole_file_save save;
  FILE *file = save.begin(path);
  bool saved = false;
  if (file != nullptr) {
    if (write_lines(file)) {
      saved = save.commit() == 1;
    } else {
      save.discard();
    }
  }
  if (!saved) {
    krel_string_buffer text;
    text.append("Error in mzu_file_manifest::save_file() - unable to save file '");
    text.append(krel_log_quote(path).text);
    text.append("'.");
    report(text.text(), krel_log_ferr);
  }
  return saved ? 1 : 0;
}

mzu_file_manifest_entry *mzu_file_manifest::find(const mzu_file_manifest_entry *entry) const {
  if (entry == nullptr || entry->name == nullptr) return nullptr;
  return static_cast<mzu_file_manifest_entry *>(index.find(entry->name));
}

// Answers 1 only when a new record was added and indexed; 0 covers both an existing record brought
// up to date and a failure. An existing record keeps its name and its place, so the index needs no
// change.
int mzu_file_manifest::update_entry(const mzu_file_manifest_entry *entry) {
  if (entry == nullptr || entry->name == nullptr) {
    report("Error in mzu_file_manifest::update_entry(), NULL entry or name.", krel_log_sanity);
    return 0;
  }
  mzu_file_manifest_entry *existing = find(entry);
  if (existing != nullptr) {
    existing->set_hash(entry->hash);
    existing->size = entry->size;
    return 0;
  }
  mzu_file_manifest_entry *added = new (std::nothrow) mzu_file_manifest_entry;
  if (added == nullptr) {
    report("Error in mzu_file_manifest::update_entry(), out of memory.", krel_log_hardfail);
    return 0;
  }
  added->clear();
  added->name = krel_strdup(entry->name);
  added->set_hash(entry->hash);
  added->size = entry->size;
  added->next = head;
  head = added;
  return index.add(added, added->name);
}

// Keeps the records whose file exists under directory as a regular file of exactly the recorded
// size, and answers how many. A record of 100 bytes whose file has 90 is dropped; the contents are
// not compared with the hash.
int32_t mzu_file_manifest::remove_missing_files(const char *directory) {
  int32_t kept = 0;
  mzu_file_manifest_entry **link = &head;
  while (*link != nullptr) {
    mzu_file_manifest_entry *entry = *link;
    krel_string_buffer path;
    // Without a directory the name stands alone, and a relative one is then looked up from the
    // process's current directory.
    if (directory != nullptr && directory[0] != 0) {
      path.append(directory);
      path.append("/");
    }
    path.append(entry->name);
    krel_file_info info;
    // A path cut by the buffer would name another file.
    bool keep = !path.is_full() && krel_filename_get_file_info(path.text(), &info) && info.is_regular_file &&
                info.size == entry->size;
    if (keep) {
      kept++;
      // The link moves on only past a kept record. After a removal it already points at the
      // following one, so stepping here too would skip a record.
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    // A duplicate name left in the list must not take the indexed entry's place away.
    if (index.find(entry->name) == entry) index.remove(entry->name);
    // The record goes last, since the index calls above still read its name.
    free_entry(entry);
  }
  return kept;
}
