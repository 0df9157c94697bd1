#pragma once
// The file end of the output seam: a thread that calls the mixer callback once per
// 100 ms buffer, paced by the monotonic clock, and appends each buffer's samples
// (interleaved stereo, signed 16-bit, little-endian, 44100 frames per second) to a
// file. It stands in for the sound card in tests and on machines without one.
//
// The path may name a FIFO (a test's reader, a player's own recorder). Opening it never
// waits: a FIFO that no program has open for reading fails the start at once, as a
// missing sound card does. The writes then wait for the reader on the end's thread,
// never on the main thread; a reader that stops reading holds the thread, and with it
// the end's stop (audio_driver.h bounds the program's end's wait for it). The file is
// written through a descriptor of the end's own, not a C library stream, so that no
// flush of the standard I/O streams on another thread can wait behind a write held by
// the reader.

class krel_audio_output_end;

// An end writing to path (created or truncated at start); the caller owns it.
krel_audio_output_end *krel_audio_file_output_create(const char *path);
