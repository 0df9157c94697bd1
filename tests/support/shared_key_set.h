#pragma once
// One key set from the key tool for every test program that needs real keys (the
// client and server RPC keys, the TLS authority and the "localhost" certificate).
// Making 4096-bit keys takes seconds and each test runs as a program of its own, so
// the set is made on first use beside the tool (or in VELLMORA_TEST_OUTPUT, see
// test_output.h), named after the tool's build time, and taken whole or not at all
// (made under a private name, then renamed).

#include <string>

// The directory of the set, or "" when the key tool is missing or failed.
std::string shared_key_set();
