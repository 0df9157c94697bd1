// Key files: tagged text files that carry one key with its name, fingerprint and
// signature lists. A private key file holds its key as a base64 ":uk1:" envelope.

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "runtime/base64.h"
#include "runtime/envelope.h"
#include "runtime/extra_desc.h"
#include "runtime/file_open.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/tagged_text_file.h"

namespace {

constexpr int tag_size = 256;
constexpr int line_size = 10240;

// One key file being read: which kind, from where, and the report texts' prefix.
struct key_file_reading {
  FILE *file;
  const char *path;
  const char *pass_phrase;
  bool is_private;
  const char *operation;  // "krk::ipkftf" or "krk::ippftf"
};

void report_file(const key_file_reading &reading, const char *before_path, const char *after_path) {
  krel_string_buffer text;
  text.append(reading.operation);
  text.append(before_path);
  text.append(reading.path);
  text.append(after_path);
  notify_hook(text.text(), krel_log_sanity, krel_fac_rsalib);
}

// Replaces name or fprint with the rest of the line; an empty rest leaves it null.
void read_text_field(const key_file_reading &reading, char **field, char *line) {
  krel_free_and_clear(field);
  line[0] = 0;
  if (fget_line(reading.file, line, line_size) > 1) *field = krel_strdup(line);
}

bool read_private_key(const key_file_reading &reading, krk *key, char *line) {
  line[0] = 0;
  fget_line(reading.file, line, line_size);
  if (krel_base64_decoded_length(line) < 1) {
    report_file(reading, " base64 decode failed, file '", "'.");
    return false;
  }
  unsigned char der[krel_key_der_capacity];
  int length = krel_uk1_open_base64(line, reading.pass_phrase, der, sizeof der);
  bool loaded = false;
  if (length < 1) {
    report_file(reading, " bdc failed, file '", "'.");
  } else if (!key->importv(der, length)) {
    report_file(reading, " pki failed, file '", "'.");
  } else {
    loaded = true;
  }
  OPENSSL_cleanse(der, sizeof der);
  return loaded;
}

bool read_public_key(const key_file_reading &reading, krk *key, char *line) {
  line[0] = 0;
  fget_line(reading.file, line, line_size);
  unsigned char der[krel_key_der_capacity];
  int length = krel_base64_decode(der, sizeof der, line);
  if (length < 1) {
    report_file(reading, " base64 decode failed, file '", "'.");
    return false;
  }
  if (!key->import(der, length)) {
    report_file(reading, " import failed, file '", "'.");
    return false;
  }
  return true;
}

int list_length(const extra_desc *list) {
  int length = 0;
  for (; list; list = list->next) length++;
  return length;
}

// Replaces one of the key's signature lists; a key text could not carry more entries
// than krel_key_signature_limit over both lists, and neither may a file.
bool read_signatures(const key_file_reading &reading, krk *key, extra_desc **list) {
  fget_extra_list(reading.file, list);
  if (list_length(key->public_signatures) + list_length(key->private_signatures) <= krel_key_signature_limit) {
    return true;
  }
  krel_string_buffer before;
  before.append(" more than ");
  before.append_int(krel_key_signature_limit);
  before.append(" signature entries, file '");
  report_file(reading, before.text(), "'.");
  return false;
}

// Handles one tag; false ends the reading with a failure.
bool read_tag(const key_file_reading &reading, krk *key, const char *tag, char *line) {
  if (strcmp(tag, "name") == 0) {
    read_text_field(reading, &key->name, line);
  } else if (strcmp(tag, "fprint") == 0) {
    read_text_field(reading, &key->fprint, line);
  } else if (reading.is_private && strcmp(tag, "private_key") == 0) {
    return read_private_key(reading, key, line);
  } else if (!reading.is_private && strcmp(tag, "public_key") == 0) {
    return read_public_key(reading, key, line);
  } else if (strcmp(tag, "public_signatures") == 0) {
    return read_signatures(reading, key, &key->public_signatures);
  } else if (reading.is_private && strcmp(tag, "private_signatures") == 0) {
    return read_signatures(reading, key, &key->private_signatures);
  } else {
    krel_string_buffer before;
    before.append(" invalid tag '");
    before.append(tag);
    before.append("' found in file '");
    report_file(reading, before.text(), "'.");
    return false;
  }
  return true;
}

// A file that named no key of its kind gives no key object.
bool holds_key(const krk *key, bool is_private) {
  return is_private ? key->has_private : key->has_public;
}

krk *read_key_file(const char *path, const char *pass_phrase, bool is_private) {
  key_file_reading reading{nullptr, path ? path : "(null)", pass_phrase, is_private,
                           is_private ? "krk::ipkftf" : "krk::ippftf"};
  const char *reason = "unable to open file";
  reading.file =
      path ? fget_open(path, is_private ? "Krel Private Key File" : "Krel Public Key File", nullptr, &reason) : nullptr;
  if (!reading.file) {
    krel_string_buffer after;
    after.append("' - reason: ");
    after.append(reason);
    report_file(reading, " unable to read file '", after.text());
    return nullptr;
  }
  krk *key = new krk(nullptr);
  char tag[tag_size];
  char line[line_size];
  bool ok = true;
  while (ok && fget_tag(reading.file, tag, sizeof tag) && tag[0] != '$') ok = read_tag(reading, key, tag, line);
  krel_fclose(reading.file);
  OPENSSL_cleanse(line, sizeof line);
  if (ok && !holds_key(key, is_private)) {
    report_file(reading, " no key in file '", "'.");
    ok = false;
  }
  if (ok) return key;
  delete key;
  return nullptr;
}

}  // namespace

krk *krk::ipkftf(const char *path, const char *pass_phrase) {
  return read_key_file(path, pass_phrase, true);
}

krk *krk::ippftf(const char *path) {
  return read_key_file(path, nullptr, false);
}
