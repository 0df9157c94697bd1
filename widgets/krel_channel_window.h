#pragma once
// The game's chat channels in tabs: one tab per channel in byte order of the names, a
// combined "(all)" tab that receives every channel's text, and a "(no channel)"
// placeholder shown until the first channel text arrives. Tabs are made when a channel
// first speaks; only clear_tabs ("//chanclear") removes them, all at once. A tab that
// gets text while it is not current shows the attention look until it is clicked.
//
// The main frame owns the one channel window, feeds it the channel messages
// (display_tilde_text) and reaches its current display for the scrolling and selection
// keys. Channel names are kept to their first 39 characters, and a channel is looked up
// by its name cut the same way, so a long name finds its own tab again. At most
// max_channels channels get a tab of their own; text of further channels shows in
// "(all)" only, so that a server cannot make windows without bound. Main (GUI) thread
// only.

#include <cstdint>

#include "runtime/pointer_array.h"
#include "widgets/krel_channel_display.h"
#include "widgets/krel_tabbed_window.h"

class krel_font;

// One channel tab, with its display in the tabbed window's panel area.
class krel_channel_window_panel : public krel_tabbed_window_single_panel {
 public:
  krel_channel_window_panel(krel_tabbed_window *window, const char *name, int page);
  ~krel_channel_window_panel() override;

  void set_size(int x, int y, int w, int h) override;
  void show(int on) override;

  krel_channel_display *get_display() const { return display; }

 private:
  krel_channel_display *display;
};

class krel_channel_window : public krel_tabbed_window {
 public:
  // Channel tabs besides "(all)".
  static constexpr int max_channels = 100;

  explicit krel_channel_window(wxWindow *parent);
  ~krel_channel_window() override;

  // The channel whose stored name equals the name cut to 39 characters; null for none.
  krel_channel_window_panel *lookup(const char *name) const;
  // As lookup; null for a null name.
  krel_channel_window_panel *find_channel(const char *name) const;
  // The channel of that name, made on the current page when new (is_all: the "(all)"
  // tab's texts); null for a null or empty name, and when the limit is reached.
  krel_channel_window_panel *find_or_add_channel(const char *name, int is_all);
  // Shows channel text (tilde codes) in its channel's tab and in "(all)", making both
  // as needed; an empty or null channel shows in "(all)" only.
  void display_tilde_text(const char *channel, const char *text, int length);

  // Repaints the displays that got text since they were last repainted, and forgets that
  // they did.
  void refresh_dirty();

  // The display of the current tab when it is a channel, else the placeholder's.
  krel_channel_display *current_display() const;
  int current_is_following() const;
  // 1 follows the newest text, 0 enters the scroll-back.
  void scroll_current(int follow);
  void clear_current_selection();
  // The current tab when it is a channel, else null.
  krel_channel_window_panel *current_channel() const;
  void set_display_font(krel_font *font);

  void clear_tabs() override;

  int channel_count() const { return channels.count; }
  krel_channel_window_panel *channel_at(int index) const;
  krel_channel_window_panel *get_all_channel() const { return all_channel; }
  krel_channel_window_panel *get_placeholder_channel() const { return placeholder_channel; }

 private:
  void draw_attention(krel_channel_window_panel *channel);

  krel_pointer_array channels;
  krel_channel_window_panel *placeholder_channel;
  krel_channel_window_panel *all_channel;
};
