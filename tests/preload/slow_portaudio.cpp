// A stand-in for PortAudio's output calls, preloaded (LD_PRELOAD) into the client
// program, for a sound device that is slow to answer: its stream's start holds the
// calling thread, and once started it calls back for its first buffer only after a
// while, then once per buffer of 100 ms until it is stopped. It plays nothing. The
// environment says how slow:
//   VELLMORA_SLOW_START_MS           how long Pa_StartStream holds before it answers;
//   VELLMORA_SLOW_FIRST_CALLBACK_MS  how long after the start the first callback comes.
// Each step is written to standard error as a line beginning "slow PortAudio:", so that
// a test can follow it. The calls the client does not make are the library's own. Built as
// a module of its own, linked into no program.

#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int milliseconds_from(const char *name) {
  const char *value = getenv(name);
  return value ? atoi(value) : 0;
}

void say(const std::string &line) {
  const std::string text = "slow PortAudio: " + line + "\n";
  ssize_t written = write(2, text.data(), text.size());
  (void)written;
}

int stream_token;
PaStreamCallback *callback = nullptr;
void *callback_data = nullptr;
unsigned long frames_per_buffer = 0;
std::atomic<bool> running{false};
std::thread caller;

// Sleeps for ms unless the stream stops meanwhile -> whether it still runs.
bool sleep_while_running(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (running.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return running.load();
}

void call_back() {
  std::vector<int16_t> buffer(frames_per_buffer * 2);
  if (!sleep_while_running(milliseconds_from("VELLMORA_SLOW_FIRST_CALLBACK_MS"))) return;
  say("the first callback");
  while (running.load()) {
    if (callback(nullptr, buffer.data(), frames_per_buffer, nullptr, 0, callback_data) != paContinue) return;
    if (!sleep_while_running(100)) return;
  }
}

PaDeviceInfo device = {};

}  // namespace

extern "C" {

PaError Pa_Initialize() {
  return paNoError;
}

PaError Pa_Terminate() {
  return paNoError;
}

PaDeviceIndex Pa_GetDefaultOutputDevice() {
  return 0;
}

const PaDeviceInfo *Pa_GetDeviceInfo(PaDeviceIndex) {
  device.name = "slow";
  device.maxOutputChannels = 2;
  device.defaultLowOutputLatency = 0.1;
  device.defaultSampleRate = 44100;
  return &device;
}

PaError Pa_OpenStream(PaStream **stream, const PaStreamParameters *, const PaStreamParameters *, double,
                      unsigned long frames, PaStreamFlags, PaStreamCallback *stream_callback, void *user_data) {
  *stream = &stream_token;
  callback = stream_callback;
  callback_data = user_data;
  frames_per_buffer = frames;
  return paNoError;
}

PaError Pa_StartStream(PaStream *) {
  const int hold_ms = milliseconds_from("VELLMORA_SLOW_START_MS");
  say("the stream's start holds for " + std::to_string(hold_ms) + " ms");
  std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
  running.store(true);
  caller = std::thread(call_back);
  say("the stream started");
  return paNoError;
}

PaError Pa_StopStream(PaStream *) {
  running.store(false);
  if (caller.joinable()) caller.join();
  say("the stream stopped");
  return paNoError;
}

PaError Pa_CloseStream(PaStream *) {
  return paNoError;
}

PaError Pa_IsStreamActive(PaStream *) {
  return running.load() ? 1 : 0;
}

const char *Pa_GetErrorText(PaError) {
  return "slow PortAudio";
}

}  // extern "C"
