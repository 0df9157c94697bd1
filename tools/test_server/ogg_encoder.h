#pragma once
// Ogg Vorbis files made in memory from 16-bit samples at 44100 Hz, for the sound pack
// that the test server serves. The same samples always give the same bytes (the
// stream's serial number is fixed), so the pack's manifest stays the same from one
// start of the server to the next and a client that has the pack fetches nothing again.

#include <cstdint>
#include <string>
#include <vector>

// Encodes interleaved samples of 1 or 2 channels into out -> false when the encoder
// refused the set-up.
bool encode_ogg_vorbis(const std::vector<int16_t> &samples, int channels, std::string *out);
