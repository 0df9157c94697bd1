#pragma once
// The most characters of one typed line that go to the server: the text block of a
// line holds them and the newline that follows. The command line holds no more than
// this, so that nothing a player typed, pasted or dropped is cut on its way out.

#include <cstdint>

constexpr int32_t krel_command_text_limit = 5998;
