#pragma once
// The client's sound: the audio services that the protocol code calls
// (client/audio_services.h) carried out by the sound engine and the sound pack of
// audio/, and the steps of the main frame and the settings that start, stop and switch
// it. Installed once at boot, after the configuration directory has become the working
// directory; until then (and in programs that never install it, such as most tests)
// every step here does nothing and answers 0. Main thread only.

#include <cstdint>

class krel_soundpack;

// Makes the sound pack rooted at root (the configuration directory) and installs the
// services. A second call only moves the root.
void krel_client_audio_install(const char *root);
// Takes the services out again and ends the sound pack (tests).
void krel_client_audio_uninstall();
// The installed sound pack, or null.
krel_soundpack *krel_client_soundpack();

// The audio output, for the sound and music switches. An output that ended on its own
// (its sound server went away, or the device it played on) does not run: asking finds
// it so, lets go of it and tells the player, so that a switch turned on starts it anew.
int32_t krel_client_audio_output_running();
// A start after such a loss plays the music that was playing again. While a start runs
// beside the window (the frame's, or a try after a loss) a switch's start joins it and
// answers 1 at once: that start's answer, taken by a later pass, settles the switch (the
// frame's failure turns both switches off, a failed try is tried again).
int32_t krel_client_audio_start_output();
void krel_client_audio_stop_output();
void krel_client_audio_set_effects_enabled(int32_t on);
void krel_client_audio_set_music_running(int32_t on);

// The main frame's start-up step: with sound or music switched on the output's start
// begins beside the window as a try does (below), and a later pass of the loop
// (krel_client_audio_pass) takes its answer; when it cannot be started (or the device
// does not answer within the start's bound), both switches are turned off (and saved
// so) and the player is told (player_notices.h), unless the start was cut short
// because the program's end was asked (audio_driver.h); effects are disabled and music
// suspended as the switches say. The sound pack's updater starts here once (the game's
// web host, "soundpack", "file_manifest_audio.txt.gz"). The notice for the player when
// a start that could not even begin turned the switches off here (the frame shows it),
// else null.
const char *krel_client_audio_frame_start();
// What the player is told when the start turned sound and music off: no device, or a
// device that did not answer.
extern const char krel_client_audio_switched_off_notice[];
extern const char krel_client_audio_unanswered_notice[];
// The output lost while a switch wants sound: the per-second tick (the release step of
// the audio services) finds it so and tells the player once (the first notice), then
// starts it again 1, 2, 4 ... seconds later, at most 30 s apart, each start bounded as
// the switches' are; once it runs again, the music that was playing plays again and the
// player is told (the second notice). A try runs beside the window: the per-second tick
// begins it, and a pass of the loop (krel_client_audio_pass) takes its answer; the
// switches see the output only once it started. A sound server that hangs is not a loss. What the
// sound libraries and the driver say at a try that fails as the last one did is written
// as one line (audio/sound_library_messages.h); the pace of the tries is written at the
// first that fails.
extern const char krel_client_audio_output_lost_notice[];
extern const char krel_client_audio_output_back_notice[];
// Each pass of the main loop: takes the answer of a try to start a lost output again
// once it is over.
void krel_client_audio_pass();
// Whether such a try is under way (its pass is then due soon: the loop is not at rest).
int32_t krel_client_audio_try_pending();
// Whether the last start of the output that failed did so because the device did not
// answer in time.
int32_t krel_client_audio_start_unanswered();
// A test seam: VELLMORA_AUDIO_START_BOUND_MS in the environment, a whole number of
// milliseconds from 1 to 100000 (a switch's start holds the window that long at most,
// inside the watchdog's 120 s), replaces the start's bound (audio_driver.h,
// krel_audio_start_bound_ms) for every start here (the frame's, a switch's, a try after a
// loss), so that a test whose sound server answers waits for its answer on a machine of
// any pace; any other value is ignored. It is read once, at the first start.
inline constexpr char krel_client_audio_start_bound_variable[] = "VELLMORA_AUDIO_START_BOUND_MS";
// The same for the stops here (a switch's, the end's) and their bound (audio_driver.h,
// krel_audio_stop_bound_ms): VELLMORA_AUDIO_STOP_BOUND_MS, so that a test whose sound
// server answers sees the stop finish however slow the machine (a loaded one's took more
// than the 1 s); a stop holds the window that long at most. Read once, at the first stop.
inline constexpr char krel_client_audio_stop_bound_variable[] = "VELLMORA_AUDIO_STOP_BOUND_MS";
// The program's end, after its saves: the updater is asked to stop (it is not waited
// for), and the output is stopped with its sounds released, waiting for the output at
// most the stop's bound (audio_driver.h, or the seam's above); an output that does not
// stop in time (a sound server or a FIFO's reader that stopped) is left to the process's
// end.
void krel_client_audio_shutdown();
