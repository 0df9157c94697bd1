#pragma once
// The server's configuration words: a "config" key/value event whose value names an
// element of the interface and an action, such as "hint_buttons flash". The elements and
// the actions each accepts are a table; switching an element on or off goes through its
// setting's DConfig setter, so a change the server makes is stored in the character's
// settings like one made from the menu. A flash only starts the element's own flash
// timer and changes no setting. Malformed events change nothing and are only logged
// (debug level above 1). Main thread only.

#include <cstdint>

enum class krel_config_element {
  automap,
  hint_buttons,
  fkey_buttons,
  status_bar,
  popup_buttons,
  main_window,
  input_window,
  direction_buttons,
  exp_bar,
};

// The frame as the configuration words see it.
class krel_config_word_target {
 public:
  virtual ~krel_config_word_target() = default;

  virtual int32_t automap_shown() = 0;
  // Stores the automap's display setting, shows or hides the map and asks for a relayout.
  virtual void set_automap_display(int32_t on) = 0;
  // Starts the element's own flash.
  virtual void flash(krel_config_element element) = 0;
};

struct krel_config_word {
  const char *word;
  krel_config_element element;
  // The handler's name in its "bad command" log line.
  const char *handler;
  // The setting that "enable" and "disable" switch; null where the element has none (the
  // automap is switched through the target, the output windows only flash).
  void (*setter)(int32_t value);
  bool switchable;
  bool flashes;
};

// In the order the words are tried; the first match wins.
extern const krel_config_word krel_config_words[];
extern const int krel_config_word_count;

// The row whose word equals the text's first word (ASCII case ignored), or null.
const krel_config_word *krel_find_config_word(const char *text);

// Acts on the value of one "config" event (null or empty: logged and ignored).
void krel_config_cmd_process(const char *text, krel_config_word_target *target);
