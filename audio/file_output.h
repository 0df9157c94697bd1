#pragma once
// The file end of the output seam: a thread that calls the mixer callback once per
// 100 ms buffer, paced by the monotonic clock, and appends each buffer's samples
// (interleaved stereo, signed 16-bit, little-endian, 44100 frames per second) to a
// file. It stands in for the sound card in tests and on machines without one.

class krel_audio_output_end;

// An end writing to path (created or truncated at start); the caller owns it.
krel_audio_output_end *krel_audio_file_output_create(const char *path);
