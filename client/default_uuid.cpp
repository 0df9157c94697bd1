/*
 * Joins a fixed prefix to random characters, drawn aside first so that a failed draw leaves the
 * caller's buffer untouched.
 */
#include "client/default_uuid.h"

#include "runtime/report.h"
#include "runtime/secure_random.h"
#include "runtime/string_buffer.h"

namespace {

// sizeof counts the terminating NUL: 5 - 1 = 4, so 20 characters are drawn.
constexpr int prefix_length = sizeof krel_client_default_uuid_prefix - 1;

}  // namespace

int krel_client_make_default_uuid(krel_string_buffer *buffer) {
  if (buffer == nullptr) {
    notify_hook("Error in krel_client_make_default_uuid(), NULL buffer.", krel_log_sanity, krel_fac_client_configdir);
    return 0;
  }
  krel_string_buffer drawn;
  if (!krel_secure_random_alnum(&drawn, krel_client_default_uuid_length - prefix_length)) return 0;
  buffer->append(krel_client_default_uuid_prefix);
  buffer->append(drawn.text());
  return 1;
}
