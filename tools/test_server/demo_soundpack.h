#pragma once
// The demonstration world's sound pack: the areas' music and the sound effects it
// names, made when the server starts (synthesised, then encoded as Ogg Vorbis at
// 44100 Hz: a few seconds each), with the remote manifest a sound-pack updater reads
// ("file_manifest_audio.txt.gz": gzip of one line per file, its SHA-256 in lowercase
// hexadecimal, its size and its name). The web host (demo_web.h) serves them.

#include <string>
#include <vector>

struct demo_sound_file {
  std::string name;  // the file's name in the pack: the sound's name and ".ogg"
  std::string bytes;
};

struct demo_soundpack {
  std::vector<demo_sound_file> files;
  // The gzip-compressed manifest.
  std::string manifest;

  // The file the path names within the pack's web directory ("soundpack/NAME"), the
  // manifest included, or null.
  const std::string *find(const std::string &path) const;
};

// The name of the pack's manifest, as the updater asks for it.
extern const char demo_soundpack_manifest_name[];
// The pack's web directory.
extern const char demo_soundpack_directory[];

// Makes the pack -> false (with the reason in error) when a file could not be made.
bool demo_make_soundpack(demo_soundpack *pack, std::string *error);
// The manifest's text before compression.
std::string demo_soundpack_manifest_text(const demo_soundpack &pack);
