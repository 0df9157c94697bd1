#pragma once
// Deferred calls and timers run on the main loop's thread. Any thread may post an
// event or register a timer; both go to incoming lists under their own mutexes, so
// a poster never waits for callbacks that are running. Due times are read from the
// monotonic clock, so a wall-clock step never makes events run early or late.

#include <cstdint>
#include <mutex>

// One deferred call. The scheduler owns an event from the moment it is posted and
// deletes it after running it.
class krel_event_base {
 public:
  virtual void run() = 0;
  virtual ~krel_event_base() {}

  krel_event_base *next = nullptr;
  int64_t due = 0;  // monotonic microseconds
};

class krel_event_null : public krel_event_base {
 public:
  typedef void (*callback_fn)();
  explicit krel_event_null(callback_fn fn) : callback(fn) {}
  void run() override;

  callback_fn callback;
};

class krel_event_v1 : public krel_event_base {
 public:
  typedef void (*callback_fn)(void *pointer);
  krel_event_v1(callback_fn fn, void *pointer) : callback(fn), pointer(pointer) {}
  void run() override;

  callback_fn callback;
  void *pointer;
};

// The kinds with texts keep their own heap copies (null stays null) and release
// them when the event is deleted; the callback only borrows them.
class krel_event_c1 : public krel_event_base {
 public:
  typedef void (*callback_fn)(char *text);
  krel_event_c1(callback_fn fn, const char *text);
  ~krel_event_c1() override;
  void run() override;

  callback_fn callback;
  char *text;
};

class krel_event_c1_c2 : public krel_event_base {
 public:
  typedef void (*callback_fn)(char *text1, char *text2);
  krel_event_c1_c2(callback_fn fn, const char *text1, const char *text2);
  ~krel_event_c1_c2() override;
  void run() override;

  callback_fn callback;
  char *text1;
  char *text2;
};

class krel_event_c1_i1_i2 : public krel_event_base {
 public:
  typedef void (*callback_fn)(char *text, int32_t i1, int32_t i2);
  krel_event_c1_i1_i2(callback_fn fn, const char *text, int32_t i1, int32_t i2);
  ~krel_event_c1_i1_i2() override;
  void run() override;

  callback_fn callback;
  char *text;
  int32_t i1;
  int32_t i2;
};

class krel_event_i1 : public krel_event_base {
 public:
  typedef void (*callback_fn)(int32_t i1);
  krel_event_i1(callback_fn fn, int32_t i1) : callback(fn), i1(i1) {}
  void run() override;

  callback_fn callback;
  int32_t i1;
};

class krel_event_scheduler;

// Timer kinds: 1 fires once; 2 is periodic from the firing time; any other kind is
// periodic at a fixed rate (a timer that fell behind fires once per run until its
// due time has caught up).
enum krel_timer_kind : int32_t {
  krel_timer_one_shot = 1,
  krel_timer_from_firing = 2,
  krel_timer_fixed_rate = 3,
};

// A timer belongs to its creator; the scheduler only links it. Timers still
// registered when a scheduler is destroyed are deleted with it, so such timers
// must come from new.
class krel_timer {
 public:
  typedef void (*callback_fn)(krel_timer *timer, void *argument);

  void init(int32_t kind, int64_t period_ms, callback_fn fn, void *argument);
  void restart();
  void stop();
  int unregister();
  void fire(int64_t now);

  krel_timer *next = nullptr;
  krel_event_scheduler *owner = nullptr;
  int64_t due = 0;     // monotonic microseconds
  int64_t period = 0;  // microseconds
  int32_t active = 0;
  int32_t kind = krel_timer_one_shot;
  callback_fn callback = nullptr;
  void *argument = nullptr;
};

// Event callbacks run with the event mutex held and timer callbacks with the timer
// mutex held. Callbacks may post events, add timers and remove timers (a timer
// callback may remove any timer, itself included). A run started from inside a
// callback of the same scheduler does nothing.
class krel_event_scheduler {
 public:
  krel_event_scheduler() = default;
  ~krel_event_scheduler();
  krel_event_scheduler(const krel_event_scheduler &) = delete;
  krel_event_scheduler &operator=(const krel_event_scheduler &) = delete;

  void post_event(krel_event_base *event, int64_t delay_ms);
  void run_due_events();
  void add_timer(krel_timer *timer);
  int remove_timer(krel_timer *timer);
  void run_due_timers();
  void run();

  // Event and timer callbacks run so far (it only grows; written by the running thread).
  uint64_t callbacks_run = 0;

 private:
  int unlink_incoming_timer(krel_timer *timer);
  int unlink_timer(krel_timer *timer);

  krel_timer *timers = nullptr;
  std::mutex timer_lock;
  krel_timer *incoming_timers = nullptr;
  krel_timer *incoming_timers_tail = nullptr;
  std::mutex incoming_timer_lock;
  krel_event_base *events = nullptr;
  std::mutex event_lock;
  krel_event_base *incoming_events = nullptr;
  krel_event_base *incoming_events_tail = nullptr;
  std::mutex incoming_event_lock;
  // The timer that run_due_timers visits next; removing it moves this on.
  krel_timer *timer_walk_next = nullptr;
};

// The program's one scheduler, run by the main loop. It is never destroyed, so
// threads still running at exit may post to it.
krel_event_scheduler &krel_global_scheduler();
