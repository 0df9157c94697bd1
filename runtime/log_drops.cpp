#include "runtime/log_drops.h"

namespace {

constexpr size_t quote_size = sizeof(krel_log_quote::text);
// Attempts to read the first line while another writer keeps a new one.
constexpr int read_attempts = 4;
constexpr char not_kept[] = "(not yet kept)";

char printable(unsigned char c) {
  return c < 0x20 || c == 0x7f ? '.' : (char)c;
}

// Appends text to out at *at, within size bytes.
void append(char *out, size_t size, size_t *at, const char *text) {
  for (; *text && *at < size; text++) out[(*at)++] = *text;
}

// The decimal digits of n (not negative) into out (at least 21 bytes), terminated.
void format_count(char *out, uint64_t n) {
  char reversed[20];
  int length = 0;
  do {
    reversed[length++] = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (int i = 0; i < length; i++) out[i] = reversed[length - 1 - i];
  out[length] = 0;
}

}  // namespace

void krel_log_drops::note(const struct iovec *pieces, int pieces_count) {
  if (count.fetch_add(1) == 0) keep_first(pieces, pieces_count);
}

// The quote as krel_log_quote makes it (a bounded, printable prefix; the full length
// when it was cut), built without formatting calls: a signal handler may run this.
void krel_log_drops::keep_first(const struct iovec *pieces, int pieces_count) {
  uint32_t version = first_version.load();
  // Another writer is keeping a line: the count runs on without a new quote.
  if (version % 2 != 0 || !first_version.compare_exchange_strong(version, version + 1)) return;
  size_t length = 0;
  for (int i = 0; i < pieces_count; i++) length += pieces[i].iov_len;
  const char *last = pieces_count > 0 ? (const char *)pieces[pieces_count - 1].iov_base : nullptr;
  if (length > 0 && last && pieces[pieces_count - 1].iov_len > 0 && last[pieces[pieces_count - 1].iov_len - 1] == '\n')
    length--;
  char quote[quote_size];
  size_t kept = 0;
  for (int i = 0; i < pieces_count && kept < length && kept < log_quote_prefix; i++) {
    const char *bytes = (const char *)pieces[i].iov_base;
    for (size_t j = 0; j < pieces[i].iov_len && kept < length && kept < log_quote_prefix; j++)
      quote[kept++] = printable((unsigned char)bytes[j]);
  }
  if (kept < length) {
    char number[21];
    format_count(number, length);
    append(quote, quote_size - 1, &kept, "... (");
    append(quote, quote_size - 1, &kept, number);
    append(quote, quote_size - 1, &kept, " bytes)");
  }
  quote[kept] = 0;
  for (size_t i = 0; i <= kept; i++) first[i].store(quote[i], std::memory_order_release);
  first_version.fetch_add(1, std::memory_order_release);
}

// The first line as it stands -> false when it is being kept meanwhile.
bool krel_log_drops::read_first(char *out) const {
  for (int attempt = 0; attempt < read_attempts; attempt++) {
    const uint32_t before = first_version.load(std::memory_order_acquire);
    if (before % 2 != 0) continue;
    for (size_t i = 0; i < quote_size; i++) out[i] = first[i].load(std::memory_order_acquire);
    out[quote_size - 1] = 0;
    if (first_version.load(std::memory_order_relaxed) == before) return true;
  }
  return false;
}

size_t krel_log_drops::take(char *out, int64_t *taken) {
  *taken = count.exchange(0);
  if (*taken <= 0) {
    *taken = 0;
    return 0;
  }
  char number[21];
  format_count(number, (uint64_t)*taken);
  char quote[quote_size];
  const bool kept = read_first(quote);
  size_t at = 0;
  append(out, line_size - 1, &at, "Log: ");
  append(out, line_size - 1, &at, number);
  append(out, line_size - 1, &at, " more lines left out while the log could not be written, the first: ");
  append(out, line_size - 1, &at, kept ? quote : not_kept);
  out[at++] = '\n';
  return at;
}

void krel_log_drops::give_back(int64_t taken) {
  if (taken > 0) count.fetch_add(taken);
}
