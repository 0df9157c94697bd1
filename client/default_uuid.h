#pragma once
// The identity an installation has before the game server assigned one: "DFLT" and
// twenty characters of the random alphanumeric form, 24 in all. The prefix tells the
// server that the client made it up; the rest comes from the system's cryptographic
// generator, so that two installations do not share one.

class krel_string_buffer;

constexpr char krel_client_default_uuid_prefix[] = "DFLT";
constexpr int krel_client_default_uuid_length = 24;

// Appends a new default uuid to buffer. 1 done; 0 when the generator failed, with
// nothing appended.
int krel_client_make_default_uuid(krel_string_buffer *buffer);
